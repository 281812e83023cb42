# Second-order-section filtering: the checked direct-form II function.
calvora_add_xtn_module(biquadrun SOURCES ${CMAKE_CURRENT_LIST_DIR}/biquadrun.cpp)
