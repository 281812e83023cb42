# interpblock through the block simulator (bench/interp_bench.cpp), against
# scipy.signal.upfirdn on the same data (bench/interp_peer.py).
if(TARGET interpblock)
  calvora_add_bench(interp_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/interp_bench.cpp)
  add_dependencies(interp_bench interpblock)
endif()
