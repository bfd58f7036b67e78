# Tests of the reader application layer.
quorvane_test(NAME tpu_app_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/TpuApp_test.cpp DEPS qv_ticket qv_pending qv_db)
