# The ticket business thread: over the exchange with the user-interface application as a peer, the
# door facade on a recording door unit and on the door-unit simulator.
quorvane_test(NAME ticketbiz_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/TicketBiz_test.cpp
  DEPS qv_ticket qv_core qv_gate qv_config qv_data qv_peer qv_doord)
