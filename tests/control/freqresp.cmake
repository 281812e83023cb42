calvora_add_test(control_complex_rules_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_complex_rules.cpp)
calvora_add_test(control_freqcore_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_freqcore.cpp
  ${CMAKE_SOURCE_DIR}/control/freqresp/split_bidiagonal.cpp LIBS calvora_fortran)
add_dependencies(control_freqcore_tests freqcore)
calvora_add_test(control_statefreq_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_statefreq.cpp)
add_dependencies(control_statefreq_tests statefreq)
calvora_add_test(control_phaselag_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_phaselag.cpp)
add_dependencies(control_phaselag_tests phaselag)
