quorvane_test(NAME syncclockapp_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/SyncClockApp_test.cpp DEPS qv_core qv_sim_sntp)
