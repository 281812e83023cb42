# Generated polygon and scan-line code of the geometric-transform block,
# compiled by the code-construction harness and run against the simulation's
# polygon tables and scan lines on the same data.
calvora_add_test(test_warp_polygon_codegen
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_warp_polygon_codegen.cpp
  LIBS warpblock_scan)
target_include_directories(test_warp_polygon_codegen PRIVATE ${CMAKE_SOURCE_DIR}/sfun ${CMAKE_SOURCE_DIR}/include
  ${CMAKE_SOURCE_DIR}/tests/host)
