# Fare-collection parameter analysis.
quorvane_test(NAME config_paramanalysis_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ParamAnalysis_test.cpp
  DEPS qv_config qv_adp qv_db)
