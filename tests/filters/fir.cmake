# FIR structures, tested through the host loader.
calvora_add_test(test_fir SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_fir.cpp)
add_dependencies(test_fir tapline tapline_s evenfold evenfold_s oddfold oddfold_s transtap transtap_s)
