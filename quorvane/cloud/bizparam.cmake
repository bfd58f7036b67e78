# QR business parameters over the reader parameter set.
quorvane_test(NAME cloud_bizparam_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/GzBizParameter_test.cpp
  DEPS qv_cloud qv_rwparam qv_config)
