quorvane_test(NAME innercomm_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/InnerComm_test.cpp DEPS qv_core)
quorvane_test(NAME execute_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/Execute_test.cpp DEPS qv_core)
