calvora_add_bench(distance_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/distance_bench.cpp)
add_dependencies(distance_bench distmap distmapfast)
# The square roots the caller takes are a vector loop, as an array
# language's elementwise sqrt is (the squared distances are never negative,
# so errno is never set).
target_compile_options(distance_bench PRIVATE -fno-math-errno)
