# Run control: the interface's defaults, the gate's run control against the sample database, with the
# maintenance process as a peer on the exchange, and its run modes at the door-unit simulator.
quorvane_test(NAME runcontrol_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/RunControl_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RunControlAgImpl_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RunControlPeer_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RunControlDoor_test.cpp
  DEPS qv_gate qv_core qv_config qv_ticket qv_doord qv_peer)
# Mode changes that overlap (one thread held inside its door call while another changes modes) and
# run-mode sequences, on a recording door unit.
quorvane_test(NAME modeoverlap_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ModeOverlap_test.cpp
  DEPS qv_gate qv_core qv_config qv_ticket qv_doord qv_peer)
