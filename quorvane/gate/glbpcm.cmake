# The register-protocol door driver: its frame codec and the driver, tested against the door-unit
# simulator on a pty and over UDP.
quorvane_test(NAME glbpcm_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/GlbPcmFrame_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GlbPcm_test.cpp
  DEPS qv_gate qv_core qv_config qv_doord)

quorvane_fuzz(NAME glbpcm_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/GlbPcmFrame_fuzz.cpp
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/GlbPcmFrame_fuzz_corpus
  DEPS qv_gate qv_core qv_config)
