# Fault codes and fault table, operation log, part versions.
quorvane_test(NAME errorcode_table_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ErrorCodeTable_test.cpp DEPS qv_gate)
quorvane_test(NAME errorcode_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ErrorCode_test.cpp DEPS qv_gate qv_core)
quorvane_test(NAME puboperlog_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/PubOperLog_test.cpp DEPS qv_gate qv_core)
# ErrorCodeTable.cpp and ErrorCodeEnum.h are committed output of make_error_code_table.py: they must match it.
find_package(Python3 COMPONENTS Interpreter QUIET)
if(Python3_Interpreter_FOUND AND QUORVANE_TESTS)
  add_test(NAME errorcode_table_generated
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/make_error_code_table.py --check)
  set_tests_properties(errorcode_table_generated PROPERTIES LABELS unit)
endif()
