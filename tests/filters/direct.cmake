# Direct-form IIR structures, tested through the host loader.
calvora_add_test(test_directtwo SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_directtwo.cpp)
add_dependencies(test_directtwo directtwo directtwo_s)
calvora_add_test(test_directtwotr SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_directtwotr.cpp)
add_dependencies(test_directtwotr directtwotr directtwotr_s)
calvora_add_test(test_directone SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_directone.cpp)
add_dependencies(test_directone directone directone_s directonetr directonetr_s)
