# FIR structures on the filter frame (double and _s twins).
foreach(structure tapline evenfold oddfold transtap)
  calvora_add_xtn_module(${structure} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${structure}.cpp
    LIBS calvora_filterframe SINGLE_TWIN)
endforeach()
