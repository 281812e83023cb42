calvora_add_bench(delaydae_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/delaydae_bench.cpp LIBS calvora_fortran)
target_include_directories(delaydae_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/control)
add_dependencies(delaydae_bench lagstep lagadvance dilatenet)
