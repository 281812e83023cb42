# cascadeblock simulating through the block simulator. The start functions
# are also called directly (linked from the module's static library) for the
# failures the parameter checks keep from the dialog.
calvora_add_test(test_cascadeblock_sim
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_cascadeblock_sim.cpp
  LIBS cascadeblock_settings)
target_compile_definitions(test_cascadeblock_sim PRIVATE CALVORA_BIQUAD_FIXPT_CASES="${biquad_fixpt_cases}")
add_dependencies(test_cascadeblock_sim cascadeblock biquad_fixpt_cases_txt)
