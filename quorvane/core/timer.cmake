quorvane_test(NAME timer_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/Timer_test.cpp DEPS qv_core)
