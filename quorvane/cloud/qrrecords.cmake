# QR ticket records with the result-file codec, and the usage-data records of QR passages.
quorvane_test(NAME cloud_qrsjt_records_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/QRSjtRecords_test.cpp DEPS qv_cloud)
quorvane_test(NAME cloud_qr_passage_ud_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/QRPassageUd_test.cpp
  DEPS qv_cloud qv_core qv_soap_sim qv_platform)
quorvane_fuzz(NAME qrsjt_records_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/QRSjtRecords_fuzz.cpp DEPS qv_cloud
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/QRSjtRecords_fuzz_corpus)
