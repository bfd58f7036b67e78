# Fare-collection parameter analysis. The operations not built yet are stand-ins in qv_pending.
quorvane_test(NAME config_paramanalysis_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ParamAnalysis_test.cpp
  DEPS qv_config qv_pending qv_adp qv_db)
