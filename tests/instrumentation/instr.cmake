# Instrumented-library fixtures for instrrevision.
foreach(lib instrlib_versioned instrlib_unversioned instrlib_versiondata)
  add_library(${lib} MODULE ${CMAKE_CURRENT_LIST_DIR}/fixtures/${lib}.cpp)
  set_target_properties(${lib} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CALVORA_TEST_MODULE_DIR})
endforeach()

calvora_add_test(test_instr SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_instr.cpp)
add_dependencies(test_instr instrdeposit instrfetch instrenum instrpurge instrrevision genregistry
                 instrlib_versioned instrlib_unversioned instrlib_versiondata)
