# The QR code classification and the metro order QR passage: the error record of the ticket process
# comes from its header (the ticket folder's other headers are not used here).
target_include_directories(qv_cloud PRIVATE ${CMAKE_SOURCE_DIR}/quorvane/ticket)
# Classification and passage against a scripted SLE client and, once, the simulator ("sle").
quorvane_test(NAME cloud_qrcode_class_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/QRCodeClass_test.cpp
  DEPS qv_cloud qv_core qv_soap_sim qv_platform)
if(TARGET cloud_qrcode_class_test)
  target_include_directories(cloud_qrcode_class_test PRIVATE ${CMAKE_SOURCE_DIR}/quorvane/ticket)
endif()
# Any text of any length through the classification at both sides.
quorvane_fuzz(NAME qrcode_class_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/QRCodeClass_fuzz.cpp DEPS qv_cloud
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/QRCodeClass_fuzz_corpus)
