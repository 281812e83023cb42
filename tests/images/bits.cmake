calvora_add_test(test_bits SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_bits.cpp)
add_dependencies(test_bits binaryexpand fieldsplit intensity_u8 signshift16)
