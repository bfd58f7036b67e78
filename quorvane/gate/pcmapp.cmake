# Door facade.
quorvane_test(NAME pcmapp_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/PcmApp_test.cpp DEPS qv_gate qv_core)
