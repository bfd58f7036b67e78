# Result records, reader answer records, result conversion and error tables of the reader units.
list(APPEND QV_TPU_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/TpuText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GsTpuGzRecords.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TpuVurRecordCodec.cpp)
