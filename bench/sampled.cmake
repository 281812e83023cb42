# Sampled responses and simulations against scipy.signal (bench/sampled_peer.py).
calvora_add_bench(sampled_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/sampled_bench.cpp)
add_dependencies(sampled_bench statewalk ratiowalk pzgwalk ratiotime pzgtime statetrajectory)
