# Usage-data save processors and serial numbers.
quorvane_test(NAME savedata_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/SleDataSaveProcessor_test.cpp DEPS qv_data)
if(TARGET qv_testing)
  quorvane_bench(NAME savedata_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/SleDataSaveProcessor_bench.cpp
                 DEPS qv_data qv_testing)
endif()
