# Frequency responses: state-space (freqcore, statefreq), with internal
# delays (phaselag) and zero-pole-gain (pzgfreq, pzgmagphase). The complex
# quotient and product rules are a header each module compiles in.
calvora_add_xtn_module(freqcore SOURCES ${CMAKE_CURRENT_LIST_DIR}/freqresp/freqcore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/freqresp/split_bidiagonal.cpp LIBS ControlNumerics)
calvora_add_xtn_module(statefreq SOURCES ${CMAKE_CURRENT_LIST_DIR}/freqresp/statefreq.cpp
  LIBS ControlNumerics)
calvora_add_xtn_module(phaselag SOURCES ${CMAKE_CURRENT_LIST_DIR}/freqresp/phaselag.cpp
  LIBS calvora_fortran)
# The zero-pole-gain responses spread their points over the host's threads.
find_package(TBB REQUIRED)
calvora_add_xtn_module(pzgfreq SOURCES ${CMAKE_CURRENT_LIST_DIR}/freqresp/pzgfreq.cpp LIBS TBB::tbb
  INCLUDES ${CMAKE_SOURCE_DIR}/images/common)
# pzgmagphase takes the arc tangents and distances of a block of frequencies
# from vector forms (its own on AVX-512, SLEEF's elsewhere and for extreme
# values), each vector extension's form in a file built for it; the tests
# check every form the processor runs, not only the one chosen.
find_path(SLEEF_INCLUDE_DIR sleef.h REQUIRED)
find_library(SLEEF_LIBRARY sleef REQUIRED)
set(pzg_lanes ${CMAKE_CURRENT_LIST_DIR}/freqresp/lane_math)
add_library(LaneMath STATIC ${pzg_lanes}.cpp ${pzg_lanes}_avx2.cpp ${pzg_lanes}_avx512.cpp)
set_target_properties(LaneMath PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(LaneMath SYSTEM PUBLIC ${SLEEF_INCLUDE_DIR})
target_include_directories(LaneMath PUBLIC ${CMAKE_CURRENT_LIST_DIR}/freqresp)
target_link_libraries(LaneMath PUBLIC ${SLEEF_LIBRARY})
set_source_files_properties(${pzg_lanes}_avx2.cpp PROPERTIES COMPILE_OPTIONS "-mavx2")
set_source_files_properties(${pzg_lanes}_avx512.cpp PROPERTIES COMPILE_OPTIONS "-mavx512f;-mavx512dq;-mfma")
calvora_add_xtn_module(pzgmagphase SOURCES ${CMAKE_CURRENT_LIST_DIR}/freqresp/pzgmagphase.cpp
  LIBS TBB::tbb LaneMath
  INCLUDES ${CMAKE_SOURCE_DIR}/images/common)
# The block loops vectorise across frequencies; each lane keeps its order
# of operations (no contraction, no reassociation); without trapping math
# the comparisons become vector selects (only floating-point exception flags
# are not kept).
target_compile_options(pzgmagphase PRIVATE -ftree-vectorize -fvect-cost-model=dynamic -fno-trapping-math)
target_compile_options(LaneMath PRIVATE -ftree-vectorize -fvect-cost-model=dynamic -fno-trapping-math)
