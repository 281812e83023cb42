# Lattice filters, tested through the host loader.
calvora_add_test(test_lattice SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_lattice.cpp)
add_dependencies(test_lattice ladderpole ladderpole_s ladderpass ladderpass_s laddermax laddermax_s
  laddermin laddermin_s ladderpz ladderpz_s)
