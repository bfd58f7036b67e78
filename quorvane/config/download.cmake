# Parameter download: the version list, the installed-version registry and the device version file.
quorvane_test(NAME config_download_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/VersionListLine_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ParamDownloadGz_test.cpp
  DEPS qv_config)
quorvane_fuzz(NAME version_list_line_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/VersionListLine_fuzz.cpp DEPS qv_config
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/VersionListLine_fuzz_corpus)
