# Tests of the maintenance reader test: through the exchange and the handlers of the maintenance and
# boot processes (peers on a free port), with both front ends on the gate reader unit (created by class
# name, so its library is linked whole) against the reader-service simulator, and on recording units.
quorvane_test(NAME maintence_tpu_test_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/MaintenceTpuTest_test.cpp
              DEPS qv_core qv_ticket qv_db qv_tpu qv_readerd qv_peer)
quorvane_link_whole(maintence_tpu_test_test qv_tpu)
