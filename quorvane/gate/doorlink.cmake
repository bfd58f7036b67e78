# Door-unit interface and the serial and UDP door links.
# The UDP link's header carries the gate's physical type from the device-specific parameters.
target_link_libraries(qv_gate PUBLIC qv_config)

quorvane_test(NAME doorlink_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DoorUnit_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ProtocolApi_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GlbComApi_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GlbSocketApi_test.cpp
  DEPS qv_gate qv_core qv_config)

quorvane_fuzz(NAME doorlink_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/GlbSocketApi_fuzz.cpp
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/GlbSocketApi_fuzz_corpus
  DEPS qv_gate qv_core qv_config)
