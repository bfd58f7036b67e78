quorvane_test(NAME sleoperbiz_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/SleOperBiz_test.cpp DEPS qv_core qv_peer)
