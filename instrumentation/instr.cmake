# Instrumentation-log access and coder registration.
foreach(fn instrdeposit instrfetch instrenum instrpurge instrrevision genregistry)
  calvora_add_xtn_module(${fn} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${fn}.cpp)
endforeach()
