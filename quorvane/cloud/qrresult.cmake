# The QR result store against the QR ticket service simulator.
quorvane_test(NAME cloud_qrsjt_result_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/QRSJTResultProcess_test.cpp
  DEPS qv_cloud qv_core qv_soap_sim qv_platform)
