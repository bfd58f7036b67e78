# Station and product tables of the parameter analysis, their files, 001A and the ticket-type tests.
quorvane_test(NAME config_paramtables_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ParamAnalysisTables_test.cpp
  DEPS qv_config qv_adp qv_db PkgConfig::LIBXML2)
