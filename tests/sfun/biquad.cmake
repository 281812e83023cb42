# The biquad block's cascade kernels, called directly. The fixed-point cases
# and their exact results are written at build time from the exact model
# (tests/common/fxp_model.py); the floating-point golden data were written by
# gen_biquad_golden.py with scipy and are committed.
set(biquad_fixpt_cases ${CMAKE_CURRENT_BINARY_DIR}/biquad_fixpt_cases.txt)
add_custom_command(OUTPUT ${biquad_fixpt_cases}
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/biquad_fixpt_cases.py ${biquad_fixpt_cases}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/biquad_fixpt_cases.py ${CMAKE_SOURCE_DIR}/tests/common/fxp_model.py
  COMMENT "Fixed-point biquad cases from the exact model")
add_custom_target(biquad_fixpt_cases_txt DEPENDS ${biquad_fixpt_cases})
calvora_add_test(test_biquad_kernels SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_biquad_kernels.cpp)
target_include_directories(test_biquad_kernels PRIVATE ${CMAKE_SOURCE_DIR}/sfun ${CMAKE_SOURCE_DIR}/sfun/shared
  ${CMAKE_SOURCE_DIR}/filters)
target_compile_definitions(test_biquad_kernels PRIVATE CALVORA_BIQUAD_FIXPT_CASES="${biquad_fixpt_cases}")
add_dependencies(test_biquad_kernels biquad_fixpt_cases_txt)
