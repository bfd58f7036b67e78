# Tests of the reader start-up sequence: over the gate reader unit (created by class name, so its
# library is linked whole) against the reader-service simulator, and over a recording reader unit.
quorvane_test(NAME tpu_biz_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/TpuBiz_test.cpp
              DEPS qv_ticket qv_db qv_tpu qv_readerd)
quorvane_link_whole(tpu_biz_test qv_tpu)
