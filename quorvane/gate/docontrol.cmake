# The digital-output door board: its Modbus frames, and the driver against the board simulator.
quorvane_test(NAME docontrol_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DOModbusFrame_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DOControlDoor_test.cpp
  DEPS qv_gate qv_core qv_config qv_doord)

quorvane_fuzz(NAME docontrol_reply_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DOModbusFrame_fuzz.cpp
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/DOModbusFrame_fuzz_corpus
  DEPS qv_gate)
