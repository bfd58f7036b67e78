# Device-specific parameters, serial ports, light and sound settings.
quorvane_test(NAME config_stores_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/SpecParamAnalysis_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ComXml_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SleLightSoundParamAnalysis_test.cpp
  DEPS qv_config)
quorvane_fuzz(NAME runtime_cfg_line_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/RuntimeCfgLine_fuzz.cpp DEPS qv_config
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/RuntimeCfgLine_fuzz_corpus)
