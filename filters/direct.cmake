# Direct-form IIR structures on the filter frame (double and _s twins).
calvora_add_xtn_module(directtwo SOURCES ${CMAKE_CURRENT_LIST_DIR}/directtwo.cpp
  LIBS calvora_filterframe SINGLE_TWIN)
calvora_add_xtn_module(directtwotr SOURCES ${CMAKE_CURRENT_LIST_DIR}/directtwotr.cpp
  LIBS calvora_filterframe SINGLE_TWIN)
calvora_add_xtn_module(directonetr SOURCES ${CMAKE_CURRENT_LIST_DIR}/directonetr.cpp
  LIBS calvora_filterframe SINGLE_TWIN)
calvora_add_xtn_module(directone SOURCES ${CMAKE_CURRENT_LIST_DIR}/directone.cpp
  LIBS calvora_filterframe SINGLE_TWIN)
