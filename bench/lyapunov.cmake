calvora_add_bench(lyapunov_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/lyapunov_bench.cpp)
add_dependencies(lyapunov_bench axbsolve gramsolve)
