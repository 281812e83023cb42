calvora_add_xtn_module(fortranprobe SOURCES ${CMAKE_CURRENT_LIST_DIR}/fixtures/fortranprobe.cpp
  LIBS ControlNumerics OUTPUT_DIR ${CALVORA_TEST_MODULE_DIR})
calvora_add_test(control_bindings_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_bindings.cpp
  LIBS calvora_fortran)
add_dependencies(control_bindings_tests fortranprobe)
