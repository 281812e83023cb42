# The FIR interpolation block simulating through the simulator: floating
# point against the step-by-step model and scipy's golden data
# (gen_interp_golden.py, committed), fixed point against the exact model
# (interp_fixpt_cases.py, run at build time).
calvora_add_test(test_interpblock_sim SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_interpblock_sim.cpp)
target_include_directories(test_interpblock_sim PRIVATE ${CMAKE_SOURCE_DIR}/sfun)
add_dependencies(test_interpblock_sim interpblock)
