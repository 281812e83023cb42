# Sylvester and Lyapunov equation solvers.
foreach(fn axbsolve gramsolve gramfactor)
  calvora_add_xtn_module(${fn} SOURCES ${CMAKE_CURRENT_LIST_DIR}/lyapunov/${fn}.cpp
    LIBS ControlNumerics)
endforeach()
