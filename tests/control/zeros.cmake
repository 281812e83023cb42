calvora_add_test(control_zeros_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_zeros.cpp LIBS calvora_fortran)
add_dependencies(control_zeros_tests nullroots genrank)
