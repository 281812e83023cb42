# calvora_fortran: the Fortran numerical libraries (Debian's liblapack,
# libblas, libslicot) with their prototypes (fortran/lapack.h,
# fortran/slicot.h under host/) and the host's SLICOT workspace sizing and
# column interchanges. Link it PRIVATE into every module that calls these
# routines.
add_library(calvora_fortran STATIC
  ${CMAKE_SOURCE_DIR}/host/fortran/slicot_workspace.cpp
  ${CMAKE_SOURCE_DIR}/host/fortran/ma02gz.cpp)
target_include_directories(calvora_fortran PUBLIC ${CMAKE_SOURCE_DIR}/host)
target_link_libraries(calvora_fortran PUBLIC calvora_host slicot lapack blas)
