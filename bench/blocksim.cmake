calvora_add_block_module(nullblock SOURCES ${CMAKE_CURRENT_LIST_DIR}/nullblock.cpp
  OUTPUT_DIR ${CMAKE_BINARY_DIR}/bench-modules)
calvora_add_bench(blocksim_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/blocksim_bench.cpp)
add_dependencies(blocksim_bench nullblock)
target_compile_definitions(blocksim_bench PRIVATE CALVORA_BENCH_MODULE_DIR="${CMAKE_BINARY_DIR}/bench-modules")
