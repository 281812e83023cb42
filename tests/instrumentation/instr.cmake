# Instrumented-library fixtures for instrrevision.
foreach(lib instrlib_versioned.cpp instrlib_unversioned.cpp instrlib_versiondata.cpp instrlib_indirect.c)
  get_filename_component(target ${lib} NAME_WE)
  add_library(${target} MODULE ${CMAKE_CURRENT_LIST_DIR}/fixtures/${lib})
  set_target_properties(${target} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CALVORA_TEST_MODULE_DIR})
endforeach()

calvora_add_test(test_instr SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_instr.cpp)
add_dependencies(test_instr instrdeposit instrfetch instrenum instrpurge instrrevision genregistry
                 instrlib_versioned instrlib_unversioned instrlib_versiondata instrlib_indirect)
