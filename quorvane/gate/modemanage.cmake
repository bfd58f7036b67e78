# Service-mode calculation: on the door-unit simulator and on a recording door unit, with recording
# reader units on the card-reader sides.
quorvane_test(NAME modemanage_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ModeManage_test.cpp
  DEPS qv_gate qv_core qv_config qv_ticket qv_doord qv_peer)
