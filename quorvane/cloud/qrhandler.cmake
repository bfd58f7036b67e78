# The single-journey QR ticket check with its result store against the QR ticket service simulator,
# and the cloud gate service starting it over the reader parameter fixtures.
quorvane_test(NAME cloud_qrsjt_handler_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/QRSjtHandler_test.cpp
  DEPS qv_cloud qv_core qv_soap_sim qv_platform)
quorvane_fuzz(NAME qrsjt_check_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/QRSjtCheck_fuzz.cpp DEPS qv_cloud qv_core
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/QRSjtCheck_fuzz_corpus)
quorvane_bench(NAME qrsjt_check_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/QRSjtCheck_bench.cpp
  DEPS qv_cloud qv_core qv_testing)
