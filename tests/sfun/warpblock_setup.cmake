# The geometric-transform block's set-up, checks, propagation, run-time
# parameters and work vectors, driven through the block simulator. The
# settings queries are also called directly (linked from the module's
# static library) where the callbacks do not show them.
calvora_add_test(test_warpblock_setup
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_warpblock_setup.cpp
  LIBS warpblock_settings)
add_dependencies(test_warpblock_setup warpblock)
