# The passenger transaction: over the exchange with the user-interface application as a peer, the door
# and share queues, card-reader sides on recording units and on the gate reader unit against the
# reader-service simulator (created by class name, so its library is linked whole).
quorvane_test(NAME ticket_transaction_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/TicketProcessTransaction_test.cpp
  DEPS qv_ticket qv_core qv_gate qv_config qv_data qv_peer qv_readerd qv_tpu)
quorvane_link_whole(ticket_transaction_test qv_tpu)
quorvane_bench(NAME transaction_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/TicketProcessTransaction_bench.cpp
  DEPS qv_ticket qv_core qv_gate qv_config qv_data qv_readerd qv_tpu qv_testing)
