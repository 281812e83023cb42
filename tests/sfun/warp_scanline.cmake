# The geometric-transform block's polygon edge tables and scan lines, linked
# from the module's static library, against a rasteriser in the test.
calvora_add_test(test_warp_scanline
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_warp_scanline.cpp
  LIBS warpblock_scan)
