quorvane_test(NAME slebootbiz_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/SleBootBiz_test.cpp DEPS qv_core qv_peer)
quorvane_test(NAME slecommbiz_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/SleCommBiz_test.cpp DEPS qv_core qv_peer)
