# Generated code of the FIR interpolation block: its shared routine against a
# plain reference, and the block's code beside its simulation.
calvora_add_test(test_interp_codegen
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_interp_codegen.cpp
  LIBS interpblock_settings)
target_include_directories(test_interp_codegen PRIVATE ${CMAKE_SOURCE_DIR}/tests/host)
add_dependencies(test_interp_codegen interpblock)
