# The biquad block's set-up, checks, propagation, data-type resolvers,
# run-time parameters, work vectors and initial conditions, driven through
# the block simulator. The settings and resolvers are also called directly
# (linked from the module's static library) where no callback shows them.
calvora_add_test(test_cascadeblock_setup
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_cascadeblock_setup.cpp
  LIBS cascadeblock_settings)
add_dependencies(test_cascadeblock_setup cascadeblock)
