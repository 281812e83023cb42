calvora_add_test(tileread_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_tileread.cpp)
add_dependencies(tileread_tests tileread)
