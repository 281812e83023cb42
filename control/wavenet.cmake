# Wavelet-network nonlinearity evaluation.
calvora_add_xtn_module(dilatenet SOURCES ${CMAKE_CURRENT_LIST_DIR}/wavenet/dilatenet.cpp)
