# Multirate FIR kernels that update their caller's buffers in place, each
# with a single-precision twin (argument guards from the filter frame), and
# the upsample-filter-downsample function.
foreach(kernel decimtaps decimtranstaps ratechange expandtaps)
  calvora_add_xtn_module(${kernel} SOURCES multirate/${kernel}.cpp LIBS calvora_filterframe SINGLE_TWIN)
endforeach()
calvora_add_xtn_module(polyresample SOURCES multirate/polyresample.cpp)
