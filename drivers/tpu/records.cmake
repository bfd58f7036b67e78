# Result records, reader answer records, result conversion and error tables of the reader units.
list(APPEND QV_TPU_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/TpuText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GsTpuGzRecords.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TpuVurRecordCodec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TpuErrorInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TpuGzTxnConvert.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TpuSzTxnConvert.cpp)

quorvane_test(NAME tpu_records_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/TpuText_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TpuVurRecordCodec_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TpuErrorInfo_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TpuGzTxnConvert_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TpuSzTxnConvert_test.cpp
  DEPS qv_tpu)

quorvane_fuzz(NAME tpu_txn_convert_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TpuGzTxnConvert_fuzz.cpp
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/TpuGzTxnConvert_fuzz_corpus
  DEPS qv_tpu)
