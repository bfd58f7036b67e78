# The register-protocol door driver: its frame codec, the driver and its monitor and open-door threads,
# tested against the door-unit simulator on a pty and over UDP.
quorvane_test(NAME glbpcm_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/GlbPcmFrame_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GlbPcm_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GlbPcmMonitor_test.cpp
  DEPS qv_gate qv_core qv_config qv_doord qv_peer)

quorvane_fuzz(NAME glbpcm_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/GlbPcmFrame_fuzz.cpp
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/GlbPcmFrame_fuzz_corpus
  DEPS qv_gate qv_core qv_config)

quorvane_fuzz(NAME glbpcm_parse_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/GlbPcmParse_fuzz.cpp
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/GlbPcmParse_fuzz_corpus
  DEPS qv_gate qv_core qv_config)

quorvane_bench(NAME glbpcm_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/GlbPcm_bench.cpp
  DEPS qv_gate qv_core qv_config qv_doord)
