calvora_add_bench(warpblock_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/warpblock_bench.cpp)
add_dependencies(warpblock_bench warpblock)
