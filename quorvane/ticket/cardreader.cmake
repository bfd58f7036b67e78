# Tests of the card-reader front ends: over a recording start-up object and reader unit, and over the
# reader start-up and the gate reader unit (created by class name, so its library is linked whole)
# against the reader-service simulator.
quorvane_test(NAME card_reader_app_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/CardReaderApp_test.cpp
              DEPS qv_ticket qv_db qv_tpu qv_readerd)
quorvane_link_whole(card_reader_app_test qv_tpu)
