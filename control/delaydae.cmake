# Delay descriptor models: the integrator, trajectory store and model reading
# are compiled once and linked into lagstep and lagadvance.
add_library(control_delaydae STATIC
  ${CMAKE_CURRENT_LIST_DIR}/delaydae/trajectory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/delaydae/integrator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/delaydae/model_input.cpp)
target_include_directories(control_delaydae PUBLIC ${CMAKE_CURRENT_LIST_DIR}/delaydae ${CMAKE_CURRENT_LIST_DIR}/checks)
target_link_libraries(control_delaydae PUBLIC calvora_fortran calvora_host control_zero_delays)
calvora_add_xtn_module(lagstep SOURCES ${CMAKE_CURRENT_LIST_DIR}/delaydae/lagstep.cpp
  LIBS control_delaydae)
calvora_add_xtn_module(lagadvance SOURCES ${CMAKE_CURRENT_LIST_DIR}/delaydae/lagadvance.cpp
  LIBS control_delaydae)
