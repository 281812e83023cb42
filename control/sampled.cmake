# Sampled responses (statetrajectory, pzgtime, ratiotime) and simulations
# (statewalk, pzgwalk, ratiowalk) of discrete-time models. The response
# driver and stop rule are compiled once and linked into the three response
# functions.
set(sampled_dir ${CMAKE_CURRENT_LIST_DIR}/sampled)
add_library(control_sampled_driver STATIC ${sampled_dir}/response_driver.cpp)
target_link_libraries(control_sampled_driver PUBLIC calvora_host calvora_fortran)
target_include_directories(control_sampled_driver PUBLIC ${sampled_dir} ${CMAKE_CURRENT_LIST_DIR}/checks)
calvora_add_xtn_module(statetrajectory SOURCES ${sampled_dir}/statetrajectory.cpp
  LIBS control_sampled_driver control_zero_delays)
foreach(fn pzgtime ratiotime)
  calvora_add_xtn_module(${fn} SOURCES ${sampled_dir}/${fn}.cpp LIBS control_sampled_driver)
endforeach()
calvora_add_xtn_module(statewalk SOURCES ${sampled_dir}/statewalk.cpp LIBS calvora_fortran control_zero_delays
  INCLUDES ${sampled_dir})
foreach(fn pzgwalk ratiowalk)
  calvora_add_xtn_module(${fn} SOURCES ${sampled_dir}/${fn}.cpp LIBS calvora_fortran INCLUDES ${sampled_dir})
endforeach()
