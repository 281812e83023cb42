calvora_add_bench(distance_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/distance_bench.cpp)
add_dependencies(distance_bench distmap distmapfast)
