# The decimation block's generated code beside its simulation: compiled by
# the code-construction harness, run on the simulation's inputs under every
# schedule, compared bit for bit (fixed-point cases from the exact model).
calvora_add_test(test_decimblock_codegen SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_decimblock_codegen.cpp)
target_include_directories(test_decimblock_codegen PRIVATE ${CMAKE_SOURCE_DIR}/sfun)
add_dependencies(test_decimblock_codegen decimblock decim_fixpt_cases_txt)
target_compile_definitions(test_decimblock_codegen PRIVATE
  CALVORA_DECIM_FIXPT_BLOCK_CASES="${decim_fixpt_block_cases}")
