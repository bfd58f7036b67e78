# Parameter download: the version list, the installed-version registry, the update run with its
# install, and the device version file.
quorvane_test(NAME config_download_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/VersionListLine_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ParamDownloadGz_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ParamDownloadRun_test.cpp
  DEPS qv_config qv_gate qv_core)
quorvane_fuzz(NAME version_list_line_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/VersionListLine_fuzz.cpp DEPS qv_config
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/VersionListLine_fuzz_corpus)
