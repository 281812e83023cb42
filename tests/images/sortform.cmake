calvora_add_test(sortform_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_sortform.cpp)
add_dependencies(sortform_tests sortform)
