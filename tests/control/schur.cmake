calvora_add_test(control_schur_tests SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/test_descent.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_pivotfactor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_blockdiag.cpp
  LIBS calvora_fortran)
add_dependencies(control_schur_tests costdescent1 costdescent2 balancer pivotfactor uppershuffle blockdiag)
