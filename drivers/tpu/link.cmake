# Reader service protocol and the serial and TCP device links.
list(APPEND QV_TPU_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/PubNetApi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Rs232DeviceBase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TcpDeviceBase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GsTpuGzProtocal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GsTpuGzAtomicFunction.cpp)

quorvane_test(NAME tpu_link_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/GsTpuGzProtocal_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GsTpuGzAtomicFunction_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Rs232DeviceBase_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PubNetApi_test.cpp
  DEPS qv_tpu qv_readerd)

quorvane_fuzz(NAME tpu_link_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/GsTpuGzAtomicFunction_fuzz.cpp
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/GsTpuGzAtomicFunction_fuzz_corpus
  DEPS qv_tpu)

quorvane_bench(NAME tpu_link_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/GsTpuGzAtomicFunction_bench.cpp
  DEPS qv_tpu qv_readerd)
