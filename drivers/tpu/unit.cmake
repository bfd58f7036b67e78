# Reader unit interface, the gate reader unit and its variant (registered by class name).
list(APPEND QV_TPU_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/TpuUnitVur.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TpuUnitGzImpl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TpuUnitSzImpl.cpp)
list(APPEND QV_TPU_DEPS qv_factory)

quorvane_test(NAME tpu_unit_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/TpuUnitVur_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TpuUnitGzImpl_test.cpp
  DEPS qv_tpu qv_readerd)
quorvane_link_whole(tpu_unit_test qv_tpu)
