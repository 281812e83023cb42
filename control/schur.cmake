# Block-diagonal Schur form, balancing, permutation, rank-revealing QR and
# optimal diagonal scaling.
calvora_add_xtn_module(costdescent1 SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/schur/costdescent1.cpp)
calvora_add_xtn_module(costdescent2 SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/schur/costdescent2.cpp)
calvora_add_xtn_module(balancer SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/schur/balancer.cpp)
calvora_add_xtn_module(pivotfactor SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/schur/pivotfactor.cpp
  LIBS calvora_fortran)
calvora_add_xtn_module(uppershuffle SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/schur/uppershuffle.cpp
  LIBS ControlNumerics)
calvora_add_xtn_module(blockdiag SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/schur/blockdiag.cpp
  LIBS ControlNumerics)
