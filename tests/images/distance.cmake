# Tests of the distance transforms.
calvora_add_test(test_distmap SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_distmap.cpp)
add_dependencies(test_distmap distmap distmapfast)
