# The FIR interpolation block's set-up, checks, propagation and data-type
# rules, driven through the block simulator. The length rules and the
# data-attribute builder are called directly (linked from the module's
# static library).
calvora_add_test(test_interpblock_setup
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_interpblock_setup.cpp
  LIBS interpblock_settings)
add_dependencies(test_interpblock_setup interpblock)
