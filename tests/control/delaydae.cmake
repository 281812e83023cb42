calvora_add_test(control_delaydae_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_delaydae.cpp LIBS calvora_fortran)
add_dependencies(control_delaydae_tests lagstep lagadvance)
calvora_add_test(control_delaydae_store_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_delaydae_store.cpp
  LIBS control_delaydae)
