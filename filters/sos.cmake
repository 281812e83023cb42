# Second-order-section filtering: the checked direct-form II function and
# the section cascades on the filter frame.
calvora_add_xtn_module(biquadrun SOURCES ${CMAKE_CURRENT_LIST_DIR}/biquadrun.cpp)

foreach(structure directonetr_cascade directtwo_cascade directtwotr_cascade)
  calvora_add_xtn_module(${structure} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${structure}.cpp
    LIBS calvora_filterframe SINGLE_TWIN)
endforeach()
# Direct form I cascades exist only in single precision.
calvora_add_xtn_module(directone_cascade_s SOURCES ${CMAKE_CURRENT_LIST_DIR}/directone_cascade.cpp
  LIBS calvora_filterframe)
target_compile_definitions(directone_cascade_s PRIVATE CALVORA_SINGLE=1)
