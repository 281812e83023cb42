# The decimation block's generated code beside its simulation: compiled by
# the code-construction harness, run on the simulation's inputs under every
# schedule, compared bit for bit (fixed-point cases from the exact model).
# Each generated file is compiled by the system C compiler, so the suite runs
# as three tests that ctest can run side by side.
calvora_add_test(test_decimblock_codegen SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_decimblock_codegen.cpp)
target_include_directories(test_decimblock_codegen PRIVATE ${CMAKE_SOURCE_DIR}/sfun)
add_dependencies(test_decimblock_codegen decimblock decim_fixpt_cases_txt)
target_compile_definitions(test_decimblock_codegen PRIVATE
  CALVORA_DECIM_FIXPT_BLOCK_CASES="${decim_fixpt_block_cases}")
set_tests_properties(test_decimblock_codegen PROPERTIES
  ENVIRONMENT "CALVORA_MODULES=${CALVORA_MODULE_DIR};GTEST_FILTER=DecimCodegenFloat*")
foreach(part Fixed Init)
  add_test(NAME test_decimblock_codegen_${part} COMMAND test_decimblock_codegen)
  set(filter DecimCodegen${part}.*)
  if(part STREQUAL "Init")
    set(filter "DecimCodegenInit.*:DecimCodegenTasks.*:DecimCodegenErrors.*")
  endif()
  set_tests_properties(test_decimblock_codegen_${part} PROPERTIES
    ENVIRONMENT "CALVORA_MODULES=${CALVORA_MODULE_DIR};GTEST_FILTER=${filter}")
endforeach()
