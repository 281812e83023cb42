# Lattice filters on the filter frame (double and _s twins).
foreach(structure ladderpole ladderpass laddermax laddermin ladderpz)
  calvora_add_xtn_module(${structure} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${structure}.cpp
    LIBS calvora_filterframe SINGLE_TWIN)
endforeach()
