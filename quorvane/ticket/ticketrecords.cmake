# The usage-data temp files and passenger-flow rows of the transaction object.
quorvane_test(NAME ticketrecords_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/TicketProcessRecords_test.cpp
  DEPS qv_ticket qv_core qv_gate qv_config qv_data qv_peer qv_readerd qv_tpu)
