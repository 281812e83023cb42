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
foreach(fn pzgfreq pzgmagphase)
  calvora_add_xtn_module(${fn} SOURCES ${CMAKE_CURRENT_LIST_DIR}/freqresp/${fn}.cpp LIBS TBB::tbb
    INCLUDES ${CMAKE_SOURCE_DIR}/images/common)
endforeach()
