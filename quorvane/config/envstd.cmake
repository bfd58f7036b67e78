# Environment and standard parameters.
quorvane_test(NAME config_envstd_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/EnvParamAnalysis_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StanderParamAnalysis_test.cpp
  DEPS qv_config qv_db)
quorvane_fuzz(NAME operday_line_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/OperDayLine_fuzz.cpp DEPS qv_config
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/OperDayLine_fuzz_corpus)
