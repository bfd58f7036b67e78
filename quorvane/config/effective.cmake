# Parameter take-effect.
quorvane_test(NAME config_effective_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ParamEffective_test.cpp DEPS qv_config)
# The registration survives the link of the process binary: the same libraries linked whole. Linked once
# every folder has been added, so that the list of registering libraries is complete.
quorvane_test(NAME config_effective_registration_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ParamEffectiveRegistration_test.cpp DEPS qv_core)
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR}
  CALL quorvane_link_registering config_effective_registration_test)
