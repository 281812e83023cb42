# The decimation block's step routines driven directly (header-only
# templates under sfun/decim): floating point against the step-by-step
# model and scipy's golden data (gen_decim_golden.py, committed), fixed
# point against the exact model (decim_fixpt_cases.py, run at build time).
set(decim_fixpt_cases ${CMAKE_CURRENT_BINARY_DIR}/decim_fixpt_cases.txt)
set(decim_fixpt_block_cases ${CMAKE_CURRENT_BINARY_DIR}/decim_fixpt_block_cases.txt)
add_custom_command(OUTPUT ${decim_fixpt_cases} ${decim_fixpt_block_cases}
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/decim_fixpt_cases.py ${decim_fixpt_cases} ${decim_fixpt_block_cases}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/decim_fixpt_cases.py ${CMAKE_CURRENT_LIST_DIR}/multirate_cases.py ${CMAKE_SOURCE_DIR}/tests/common/fxp_model.py
  COMMENT "Decimation fixed-point cases from the exact model")
add_custom_target(decim_fixpt_cases_txt DEPENDS ${decim_fixpt_cases} ${decim_fixpt_block_cases})
calvora_add_test(test_decim_kernels SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/test_decim_kernels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_decim_fixpt.cpp)
target_include_directories(test_decim_kernels PRIVATE ${CMAKE_SOURCE_DIR}/sfun ${CMAKE_SOURCE_DIR}/sfun/shared)
add_dependencies(test_decim_kernels decim_fixpt_cases_txt)
target_compile_definitions(test_decim_kernels PRIVATE CALVORA_DECIM_FIXPT_CASES="${decim_fixpt_cases}")

# The block through the simulator.
calvora_add_test(test_decimblock_sim SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_decimblock_sim.cpp)
target_include_directories(test_decimblock_sim PRIVATE ${CMAKE_SOURCE_DIR}/sfun)
add_dependencies(test_decimblock_sim decimblock decim_fixpt_cases_txt)
target_compile_definitions(test_decimblock_sim PRIVATE CALVORA_DECIM_FIXPT_BLOCK_CASES="${decim_fixpt_block_cases}")
