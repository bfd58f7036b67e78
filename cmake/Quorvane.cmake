# Helper functions shared by every folder.
#
#   quorvane_library(NAME qv_foo SOURCES a.cpp b.cpp DEPS qv_bar PkgConfig::X)
#   quorvane_test(NAME foo_test SOURCES Foo_test.cpp DEPS qv_foo [TIMEOUT seconds])
#   quorvane_fuzz(NAME foo_fuzz SOURCES Foo_fuzz.cpp DEPS qv_foo [CORPUS dir])
#   quorvane_bench(NAME foo_bench SOURCES Foo_bench.cpp DEPS qv_foo)
#   quorvane_program(NAME foo SOURCES main.cpp DEPS qv_foo)

# While several people work in one tree, a test may be declared before its source is written. With
# the environment variable QUORVANE_ALLOW_PARTIAL=1 at configure time such a target is skipped with a
# warning instead of failing the configure; CI never sets it.
function(_quorvane_sources_missing out)
  set(missing FALSE)
  if("$ENV{QUORVANE_ALLOW_PARTIAL}" STREQUAL "1")
    foreach(src ${ARGN})
      if(IS_ABSOLUTE "${src}")
        set(path "${src}")
      else()
        set(path "${CMAKE_CURRENT_SOURCE_DIR}/${src}")
      endif()
      if(NOT EXISTS "${path}")
        message(WARNING "skipping a target: ${path} does not exist yet")
        set(missing TRUE)
      endif()
    endforeach()
  endif()
  set(${out} ${missing} PARENT_SCOPE)
endfunction()

# Used inside the functions below: returns from the caller when its sources are not all written yet.
macro(_quorvane_return_if_partial)
  _quorvane_sources_missing(qv_missing ${A_SOURCES})
  if((qv_missing OR NOT A_SOURCES) AND "$ENV{QUORVANE_ALLOW_PARTIAL}" STREQUAL "1")
    return()
  endif()
endmacro()

function(quorvane_library)
  cmake_parse_arguments(A "" "NAME" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${A_NAME} STATIC ${A_SOURCES})
  target_include_directories(${A_NAME} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${A_NAME} PUBLIC ${A_DEPS} Threads::Threads PRIVATE ${A_PRIVATE_DEPS})
endfunction()

function(quorvane_program)
  cmake_parse_arguments(A "" "NAME" "SOURCES;DEPS" ${ARGN})
  _quorvane_return_if_partial()
  add_executable(${A_NAME} ${A_SOURCES})
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS} Threads::Threads)
endfunction()

function(quorvane_test)
  cmake_parse_arguments(A "" "NAME;TIMEOUT" "SOURCES;DEPS" ${ARGN})
  if(NOT QUORVANE_TESTS)
    return()
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  _quorvane_return_if_partial()
  add_executable(${A_NAME} ${A_SOURCES})
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS} qv_testing GTest::gtest GTest::gmock GTest::gtest_main
                        Threads::Threads)
  gtest_discover_tests(${A_NAME}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${A_TIMEOUT} LABELS unit)
endfunction()

# A libFuzzer target; built only with -DQUORVANE_FUZZ=ON (clang). Each gets a ctest smoke run
# over its seed corpus (the folder NAME_corpus beside the source unless CORPUS says otherwise);
# new inputs go to a scratch folder in the build tree, never into the source tree.
function(quorvane_fuzz)
  cmake_parse_arguments(A "" "NAME;CORPUS;RUNS" "SOURCES;DEPS" ${ARGN})
  if(NOT QUORVANE_FUZZ)
    return()
  endif()
  if(NOT A_CORPUS)
    set(A_CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/${A_NAME}_corpus)
  endif()
  if(NOT A_RUNS)
    set(A_RUNS 20000)
  endif()
  _quorvane_return_if_partial()
  add_executable(${A_NAME} ${A_SOURCES})
  target_compile_options(${A_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_options(${A_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS} Threads::Threads)
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${A_NAME}_work)
  add_test(NAME fuzz_smoke_${A_NAME}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
            sh -c "mkdir -p '${work}' && exec '$<TARGET_FILE:${A_NAME}>' -runs=${A_RUNS} -max_total_time=30 -max_len=8192 '${work}' '${A_CORPUS}'")
  set_tests_properties(fuzz_smoke_${A_NAME} PROPERTIES TIMEOUT 120 LABELS fuzz)
endfunction()

function(quorvane_bench)
  cmake_parse_arguments(A "" "NAME" "SOURCES;DEPS" ${ARGN})
  if(NOT QUORVANE_BENCH)
    return()
  endif()
  _quorvane_return_if_partial()
  add_executable(${A_NAME} ${A_SOURCES})
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS} benchmark::benchmark Threads::Threads)
  set_target_properties(${A_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
endfunction()

# Links static libraries whole into a target, so that object files nothing refers to by name (class
# registrations in the per-interface factories) are kept:
#   quorvane_link_whole(quorvane qv_tpu qv_qrcode)
# The library's object files are linked directly; the archive is linked as usual for its own
# dependencies, and none of its members is pulled a second time since every symbol is then defined.
# (The linker's whole-archive switch would put the archive twice into links that also name it
# elsewhere, and duplicate every symbol.) Calling it again for the same library does nothing.
function(quorvane_link_whole target)
  if(NOT TARGET ${target})
    return()
  endif()
  get_property(done TARGET ${target} PROPERTY QUORVANE_LINKED_WHOLE)
  foreach(lib ${ARGN})
    if(lib IN_LIST done)
      continue()
    endif()
    list(APPEND done ${lib})
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:${lib}>)
    target_link_libraries(${target} PRIVATE ${lib})
  endforeach()
  set_property(TARGET ${target} PROPERTY QUORVANE_LINKED_WHOLE ${done})
endfunction()

# Links into a program of the process every library whose implementations register themselves by
# class name, whole (the process binary and the tests that run the whole start-up).
function(quorvane_link_registering target)
  set(libs qv_core qv_pending)
  foreach(lib qv_ntp qv_tpu qv_qrcode qv_data qv_config qv_ticket)
    if(TARGET ${lib})
      list(APPEND libs ${lib})
    endif()
  endforeach()
  quorvane_link_whole(${target} ${libs})
endfunction()
