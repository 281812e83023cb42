# Second-order-section filtering: biquadrun.
calvora_add_test(test_biquadrun SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_biquadrun.cpp)
add_dependencies(test_biquadrun biquadrun)
