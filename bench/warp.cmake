calvora_add_bench(warp_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/warp_bench.cpp)
target_include_directories(warp_bench PRIVATE ${CMAKE_SOURCE_DIR}/sfun)
