# The FIR decimation block's set-up, checks, propagation, data-type rules,
# run-time parameters, work vectors, initial conditions and code-generation
# settings, driven through the block simulator. The data-attribute builder
# is called directly (linked from the module's static library).
calvora_add_test(test_decimblock_setup
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_decimblock_setup.cpp
  LIBS decimblock_settings)
add_dependencies(test_decimblock_setup decimblock)
