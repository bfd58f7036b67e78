# Tests of the reader application layer: against a recording reader unit, and over the gate reader
# unit against the reader-service simulator.
quorvane_test(NAME tpu_app_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/TpuApp_test.cpp
              DEPS qv_ticket qv_db qv_tpu qv_readerd)
