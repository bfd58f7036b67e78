quorvane_test(NAME devstartup_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/DevStartup_test.cpp DEPS qv_core)
