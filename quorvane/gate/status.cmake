quorvane_test(NAME innerstatus_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/InnerStatus_test.cpp DEPS qv_gate qv_core)
quorvane_test(NAME statusdata_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/StatusData_test.cpp DEPS qv_gate qv_core)
