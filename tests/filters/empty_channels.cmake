# The whole family of filter functions on an input of 0 rows and 10^12
# channels, through the host loader.
calvora_add_test(test_empty_channels SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_empty_channels.cpp)
add_dependencies(test_empty_channels directtwo directtwo_s directtwotr directone directone_s directonetr tapline
  evenfold oddfold transtap ladderpole ladderpass laddermax laddermin ladderpz directtwo_cascade directtwotr_cascade
  directonetr_cascade directone_cascade_s biquadrun abcdrecur ladderpair ladderpaircomp decimtaps decimtranstaps
  expandtaps ratechange)
