# Batch files: the codec and its fuzz target, packing cycles and their kill test.
quorvane_test(NAME batchfile_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/BatchFile_test.cpp DEPS qv_ticket qv_bytetrans)
quorvane_test(NAME ticketbatch_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/TicketProcessBatch_test.cpp
  DEPS qv_ticket qv_core qv_gate qv_config qv_data)
quorvane_fuzz(NAME batchfile_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/BatchFile_fuzz.cpp
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/BatchFile_fuzz_corpus
  DEPS qv_ticket qv_bytetrans)
