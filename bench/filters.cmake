# Filter structures against scipy.signal.lfilter (bench/lfilter_peer.py).
calvora_add_bench(bench_filters SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_filters.cpp)
add_dependencies(bench_filters directtwotr directtwo directone directonetr tapline evenfold transtap)
