calvora_add_test(test_dicom SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_dicom.cpp)
add_dependencies(test_dicom medtaglookup runlengthseg)
