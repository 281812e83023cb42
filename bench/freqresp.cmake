calvora_add_bench(freqresp_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/freqresp_bench.cpp)
add_dependencies(freqresp_bench freqcore statefreq phaselag pzgfreq pzgmagphase)
