# The shared door: door-server discovery and the network-shared door unit, against doord's pty and
# paired gates and announcers on other loopback addresses.
quorvane_test(NAME pcmshare_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/PcmAnnounce_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PcmVirtualUnit_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PcmDiscovery_test.cpp
  DEPS qv_gate qv_core qv_config qv_doord qv_doorpeer)

quorvane_fuzz(NAME pcmannounce_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PcmAnnounce_fuzz.cpp
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/PcmAnnounce_fuzz_corpus
  DEPS qv_gate qv_core qv_config)

quorvane_fuzz(NAME pcmserver_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PcmVirtualUnit_fuzz.cpp
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/PcmVirtualUnit_fuzz_corpus
  DEPS qv_gate qv_core qv_config)
