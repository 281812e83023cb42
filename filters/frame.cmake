# The filter-function frame shared by the filter structures: operand
# containers, conversions, scalar tests and argument guards. Link
# calvora_filterframe to get it and its include folder.
add_library(calvora_filterframe STATIC ${CMAKE_CURRENT_LIST_DIR}/common/flframe.cpp)
target_include_directories(calvora_filterframe PUBLIC ${CMAKE_CURRENT_LIST_DIR}/common)
target_link_libraries(calvora_filterframe PUBLIC calvora_host)
set_target_properties(calvora_filterframe PROPERTIES
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
