# The four blocks' generated code at the edges of what their set-up accepts,
# beside the simulation: one test per block (a table of cases compiled by one
# compiler run), so that ctest runs the four side by side.
calvora_add_test(test_codegen_edges SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_codegen_edges.cpp
  LIBS interpblock_settings)
add_dependencies(test_codegen_edges interpblock decimblock cascadeblock warpblock)
set_tests_properties(test_codegen_edges PROPERTIES
  ENVIRONMENT "CALVORA_MODULES=${CALVORA_MODULE_DIR};GTEST_FILTER=CodegenEdges.Interpolator")
foreach(block Decimator Biquad GeometricTransform)
  add_test(NAME test_codegen_edges_${block} COMMAND test_codegen_edges)
  set_tests_properties(test_codegen_edges_${block} PROPERTIES
    ENVIRONMENT "CALVORA_MODULES=${CALVORA_MODULE_DIR};GTEST_FILTER=CodegenEdges.${block}")
endforeach()
