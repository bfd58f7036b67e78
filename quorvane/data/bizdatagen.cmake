# Business-record generation.
quorvane_test(NAME bizdatagen_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/BizDataGen_test.cpp DEPS qv_data)
if(TARGET qv_testing)
  quorvane_bench(NAME bizdatagen_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/BizDataGen_bench.cpp DEPS qv_data qv_testing)
endif()
