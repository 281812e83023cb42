# The FIR interpolation block simulating through the simulator: floating
# point against the step-by-step model and scipy's golden data
# (gen_interp_golden.py, committed), fixed point against the exact model
# (interp_fixpt_cases.py, run at build time).
calvora_add_test(test_interpblock_sim SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_interpblock_sim.cpp)
target_include_directories(test_interpblock_sim PRIVATE ${CMAKE_SOURCE_DIR}/sfun ${CMAKE_CURRENT_LIST_DIR})
add_dependencies(test_interpblock_sim interpblock)
set(interp_fixpt_cases ${CMAKE_CURRENT_BINARY_DIR}/interp_fixpt_cases.txt)
add_custom_command(OUTPUT ${interp_fixpt_cases}
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/interp_fixpt_cases.py ${interp_fixpt_cases}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/interp_fixpt_cases.py ${CMAKE_CURRENT_LIST_DIR}/multirate_cases.py ${CMAKE_SOURCE_DIR}/tests/common/fxp_model.py
  COMMENT "Interpolation fixed-point cases from the exact model")
add_custom_target(interp_fixpt_cases_txt DEPENDS ${interp_fixpt_cases})
add_dependencies(test_interpblock_sim interp_fixpt_cases_txt)
target_compile_definitions(test_interpblock_sim PRIVATE CALVORA_INTERP_FIXPT_CASES="${interp_fixpt_cases}")
