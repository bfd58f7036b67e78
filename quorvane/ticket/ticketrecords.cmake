# The usage-data temp files and passenger-flow rows of the transaction object.
quorvane_test(NAME ticketrecords_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/TicketProcessRecords_test.cpp
  DEPS qv_ticket qv_core qv_gate qv_config qv_data qv_peer qv_readerd qv_tpu)
if(TARGET ticketrecords_test)
  # The database flag's setter wrapped: a test runs a failing record just as the flag is given back.
  target_link_options(ticketrecords_test PRIVATE -Wl,--wrap=_ZN8PubSleDb11SetDbStatusEb)
endif()
