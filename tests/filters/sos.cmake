# Second-order-section filtering: biquadrun.
calvora_add_test(test_biquadrun SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_biquadrun.cpp)
add_dependencies(test_biquadrun biquadrun)
calvora_add_test(test_sos_cascade SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_sos_cascade.cpp)
add_dependencies(test_sos_cascade directonetr_cascade directonetr_cascade_s directone_cascade_s
  directtwo_cascade directtwo_cascade_s directtwotr_cascade directtwotr_cascade_s)
