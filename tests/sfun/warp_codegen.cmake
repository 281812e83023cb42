# Generated transform and interpolation code of the geometric-transform
# block, compiled by the code-construction harness and run against the
# simulation kernels on the same data.
calvora_add_test(test_warp_codegen SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_warp_codegen.cpp)
target_include_directories(test_warp_codegen PRIVATE ${CMAKE_SOURCE_DIR}/sfun ${CMAKE_SOURCE_DIR}/include
  ${CMAKE_SOURCE_DIR}/tests/host)
