# State-space and coupled-allpass lattice filter functions, built on one
# static library of non-template conversion helpers.
add_library(statespace_helpers STATIC statespace/sshelpers.cpp)
target_link_libraries(statespace_helpers PRIVATE calvora_host)
target_include_directories(statespace_helpers PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/statespace)
set_target_properties(statespace_helpers PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

calvora_add_xtn_module(abcdrecur SOURCES statespace/abcdrecur.cpp LIBS statespace_helpers)
calvora_add_xtn_module(ladderpair SOURCES statespace/ladderpair.cpp LIBS statespace_helpers)
calvora_add_xtn_module(ladderpaircomp SOURCES statespace/ladderpaircomp.cpp LIBS statespace_helpers)
