# Door facade: over a recording door unit, and with the register driver against the door-unit simulator.
quorvane_test(NAME pcmapp_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/PcmApp_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PcmAppDoor_test.cpp
  DEPS qv_gate qv_core qv_config qv_doord)
