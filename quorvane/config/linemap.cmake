# Line-map export of the parameter analysis: the 0013 reader and the export of pictures and map pages.
quorvane_test(NAME config_linemap_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/LineMapReader_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ParamAnalysisLineMap_test.cpp
  DEPS qv_config qv_adp qv_db PkgConfig::LIBXML2)
quorvane_fuzz(NAME line_map_reader_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/LineMapReader_fuzz.cpp DEPS qv_config
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/LineMapReader_fuzz_corpus)
