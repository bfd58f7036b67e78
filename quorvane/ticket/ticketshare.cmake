# Ticket share threads: over the exchange rig, the sample database, recording reader and door units, the
# display as a peer and the cloud uploads through the cloud gate service to the device monitor simulator.
quorvane_test(NAME ticketshare_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/TicketShare_test.cpp
  DEPS qv_ticket qv_core qv_gate qv_config qv_data qv_peer qv_cloud qv_soap_sim)
