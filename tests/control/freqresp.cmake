calvora_add_test(control_complex_rules_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_complex_rules.cpp)
calvora_add_test(control_freqcore_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_freqcore.cpp
  ${CMAKE_SOURCE_DIR}/control/freqresp/split_bidiagonal.cpp LIBS calvora_fortran)
add_dependencies(control_freqcore_tests freqcore)
calvora_add_test(control_statefreq_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_statefreq.cpp)
add_dependencies(control_statefreq_tests statefreq)
calvora_add_test(control_phaselag_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_phaselag.cpp)
add_dependencies(control_phaselag_tests phaselag)
calvora_add_test(control_pzg_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_pzg.cpp)
add_dependencies(control_pzg_tests pzgfreq pzgmagphase)
calvora_add_test(control_freqresp_robustness_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_freqresp_robustness.cpp)
add_dependencies(control_freqresp_robustness_tests freqcore statefreq phaselag pzgfreq pzgmagphase)
# The vector forms behind pzgmagphase, each one the processor runs.
calvora_add_test(control_lane_math_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_lane_math.cpp LIBS LaneMath)
