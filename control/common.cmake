# ControlNumerics: the control numerics library, compiled once and linked
# into every control deliverable that uses it.
add_library(ControlNumerics STATIC
  ${CMAKE_CURRENT_LIST_DIR}/common/predicates.cpp
  ${CMAKE_CURRENT_LIST_DIR}/common/solvers.cpp)
target_include_directories(ControlNumerics PUBLIC ${CMAKE_CURRENT_LIST_DIR}/common)
target_link_libraries(ControlNumerics PUBLIC calvora_fortran)
# Closing internal delays of length 0 as algebraic loops: compiled once and
# linked into every function that runs internal delays.
add_library(control_zero_delays STATIC ${CMAKE_CURRENT_LIST_DIR}/common/zero_delays.cpp)
target_include_directories(control_zero_delays PUBLIC ${CMAKE_CURRENT_LIST_DIR}/common)
target_link_libraries(control_zero_delays PUBLIC calvora_fortran)
