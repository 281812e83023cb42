# Transmission zeros and normal rank: the checks, scaling and compound
# matrix they share are compiled once.
add_library(control_system_matrices STATIC ${CMAKE_CURRENT_LIST_DIR}/zeros/system_matrices.cpp)
target_link_libraries(control_system_matrices PUBLIC ControlNumerics calvora_host)
target_include_directories(control_system_matrices PUBLIC ${CMAKE_CURRENT_LIST_DIR}/zeros)
calvora_add_xtn_module(nullroots SOURCES ${CMAKE_CURRENT_LIST_DIR}/zeros/nullroots.cpp
  LIBS control_system_matrices)
calvora_add_xtn_module(genrank SOURCES ${CMAKE_CURRENT_LIST_DIR}/zeros/genrank.cpp
  LIBS control_system_matrices)
