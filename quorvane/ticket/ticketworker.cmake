# The worker thread and the batch upload, against a real FTP server on loopback.
quorvane_test(NAME ticketworker_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/TicketProcessWorker_test.cpp
  DEPS qv_ticket qv_core qv_gate qv_config qv_data qv_ftp qv_cloud qv_soap_sim)
