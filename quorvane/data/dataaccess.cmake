# Device sequence and run tables, the data access object and the bound SQL values.
quorvane_test(NAME data_access_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DataProcess_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SleDataAccessObject_test.cpp
  DEPS qv_data)
