calvora_add_test(test_statespace SOURCES
  statespace/test_abcdrecur.cpp
  statespace/test_ladderpair.cpp)
add_dependencies(test_statespace abcdrecur ladderpair ladderpaircomp)
