# warpblock's generated code compiled by the code-construction harness and
# run beside the simulation; blockrun prints the README's generated code.
calvora_add_test(test_warpblock_codegen SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_warpblock_codegen.cpp)
add_dependencies(test_warpblock_codegen warpblock blockrun)
target_compile_definitions(test_warpblock_codegen PRIVATE BLOCKRUN_PATH="$<TARGET_FILE:blockrun>")
