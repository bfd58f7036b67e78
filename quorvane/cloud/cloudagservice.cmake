# The cloud gate service object against the device monitor simulator, and its reading of the
# transfer-station file over arbitrary bytes.
quorvane_test(NAME cloud_agservice_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/CloudAGService_test.cpp
  DEPS qv_cloud qv_core qv_soap_sim qv_platform)
quorvane_fuzz(NAME transfer_param_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/TransferParam_fuzz.cpp DEPS qv_cloud
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/TransferParam_fuzz_corpus)
