# Operator rights import and the standard-parameter synchronisations of other equipment.
quorvane_test(NAME config_paramrights_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ParamAnalysisVevPrivilege_test.cpp
  DEPS qv_config qv_adp qv_db)
quorvane_test(NAME config_paramsync_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ParamAnalysisVevSync_test.cpp
  DEPS qv_config qv_adp qv_db)
