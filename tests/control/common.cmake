calvora_add_test(control_numerics_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_control_numerics.cpp
  LIBS ControlNumerics)
