# Sampled responses and simulations of discrete-time models.
calvora_add_test(control_sampled_response_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sampled/test_sampled_response.cpp)
add_dependencies(control_sampled_response_tests statetrajectory pzgtime ratiotime)
calvora_add_test(control_sampled_walk_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sampled/test_sampled_walk.cpp)
add_dependencies(control_sampled_walk_tests statewalk pzgwalk ratiowalk)
