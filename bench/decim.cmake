# decimblock through the block simulator (bench/decim_bench.cpp), against
# scipy.signal.upfirdn on the same data (bench/decim_peer.py).
if(TARGET decimblock)
  calvora_add_bench(decim_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/decim_bench.cpp)
  add_dependencies(decim_bench decimblock)
endif()
