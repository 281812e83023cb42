calvora_add_bench(sortform_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/sortform_bench.cpp)
add_dependencies(sortform_bench sortform)
