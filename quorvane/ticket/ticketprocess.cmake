# Passenger display, digital I/O and the transaction object's timers, passage, alarm and clock
# handling. qv_ticket, qv_core and qv_gate use each other: the cycle is repeated once more on the link
# line, so that the timers of qv_core are found behind the last qv_ticket.
set_property(TARGET qv_ticket APPEND PROPERTY LINK_INTERFACE_MULTIPLICITY 3)
quorvane_test(NAME ticketui_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/TicketUi_test.cpp
  DEPS qv_ticket qv_core qv_peer)
quorvane_test(NAME dioapp_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/DioApp_test.cpp
  DEPS qv_ticket qv_gate qv_core qv_config qv_doord)
quorvane_test(NAME ticketprocess_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/TicketProcess_test.cpp
  DEPS qv_ticket qv_core qv_gate qv_config qv_peer qv_doord)
