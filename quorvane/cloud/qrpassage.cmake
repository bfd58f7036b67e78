# The QR code classification and the metro order QR passage against a scripted SLE client and, once,
# the simulator ("sle"); any text of any length through the classification at both sides.
quorvane_test(NAME cloud_qrcode_class_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/QRCodeClass_test.cpp
  DEPS qv_cloud qv_core qv_soap_sim qv_platform)
quorvane_fuzz(NAME qrcode_class_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/QRCodeClass_fuzz.cpp DEPS qv_cloud
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/QRCodeClass_fuzz_corpus)
