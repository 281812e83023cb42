# Hamiltonian and skew-Hamiltonian/Hamiltonian eigenvalues.
calvora_add_xtn_module(skewspectrum SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/hamiltonian/skewspectrum.cpp
  LIBS calvora_fortran)
calvora_add_xtn_module(skewpencil SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/hamiltonian/skewpencil.cpp
  LIBS calvora_fortran)
