# ControlNumerics: the control numerics library, compiled once and linked
# into every control deliverable that uses it.
add_library(ControlNumerics STATIC
  ${CMAKE_CURRENT_LIST_DIR}/common/predicates.cpp
  ${CMAKE_CURRENT_LIST_DIR}/common/solvers.cpp)
target_include_directories(ControlNumerics PUBLIC ${CMAKE_CURRENT_LIST_DIR}/common)
target_link_libraries(ControlNumerics PUBLIC calvora_fortran)
