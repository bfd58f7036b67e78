# Helper functions shared by every folder.
#
#   quorvane_library(NAME qv_foo SOURCES a.cpp b.cpp DEPS qv_bar PkgConfig::X)
#   quorvane_test(NAME foo_test SOURCES Foo_test.cpp DEPS qv_foo [TIMEOUT seconds])
#   quorvane_fuzz(NAME foo_fuzz SOURCES Foo_fuzz.cpp DEPS qv_foo [CORPUS dir])
#   quorvane_bench(NAME foo_bench SOURCES Foo_bench.cpp DEPS qv_foo)
#   quorvane_program(NAME foo SOURCES main.cpp DEPS qv_foo)
#   quorvane_soap_binding(NAME qv_foo HEADER Foo.h [NAMESPACE ns] [SERVER])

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
  # Every test runs under the port guard (lib/platform/PortGuard.cpp) where it is built: a test process
  # or a gate it starts that reaches a fixed port of a real gate's neighbours ends there and fails.
  set(env "")
  if(TARGET qv_port_guard)
    add_dependencies(${A_NAME} qv_port_guard)
    set(env ENVIRONMENT "LD_PRELOAD=${PROJECT_BINARY_DIR}/lib/platform/libqv_port_guard.so")
  endif()
  gtest_discover_tests(${A_NAME}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${A_TIMEOUT} LABELS unit ${env})
  # Each test above runs in a process of its own. A unit test binary also runs whole, twice over in
  # one process and each time in a shuffled (but fixed) order, so that a test which leaves state behind
  # or needs a fresh process fails here (label "whole"). The end-to-end binaries start processes of
  # their own for each test and are left out.
  if(NOT A_NAME MATCHES "_e2e_test$")
    add_test(NAME ${A_NAME}.whole
             COMMAND ${A_NAME} --gtest_repeat=2 --gtest_shuffle --gtest_random_seed=${QUORVANE_WHOLE_SEED}
             WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    # The longest runs start first (a high cost), so that none is left to run alone at the end.
    set_tests_properties(${A_NAME}.whole PROPERTIES TIMEOUT 1200 COST 1000 LABELS whole ${env})
  endif()
endfunction()

# A libFuzzer target; built only with -DQUORVANE_FUZZ=ON (clang). Each gets a ctest smoke run
# over its seed corpus (the folder NAME_corpus beside the source unless CORPUS says otherwise);
# new inputs go to a scratch folder in the build tree, never into the source tree. The project's
# libraries it links directly are instrumented for coverage, so that the fuzzer is guided by the code
# it explores and not only by the target's own few lines.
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
  foreach(dep ${A_DEPS})
    if(TARGET ${dep} AND dep MATCHES "^qv_")
      get_target_property(type ${dep} TYPE)
      get_target_property(done ${dep} QUORVANE_FUZZ_COVERAGE)
      if(type STREQUAL "STATIC_LIBRARY" AND NOT done)
        target_compile_options(${dep} PRIVATE -fsanitize=fuzzer-no-link)
        set_target_properties(${dep} PROPERTIES QUORVANE_FUZZ_COVERAGE ON)
      endif()
    endif()
  endforeach()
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
# class name, whole (the process binary and the tests that run the whole start-up). The gate library is
# among them also for its process-wide objects that no other code names (box information, monitor).
function(quorvane_link_registering target)
  set(libs qv_core)
  foreach(lib qv_ntp qv_tpu qv_qrcode qv_data qv_config qv_ticket qv_gate)
    if(TARGET ${lib})
      list(APPEND libs ${lib})
    endif()
  endforeach()
  quorvane_link_whole(${target} ${libs})
endfunction()

# Generates a gSOAP data binding from an interface header into the build tree and compiles it into
# the target NAME (which must exist):
#   quorvane_soap_binding(NAME qv_soap HEADER AgSoapShared.h)                      client side, global
#   quorvane_soap_binding(NAME qv_x HEADER ../AgSoapShared.h NAMESPACE Ns SERVER)  server side, in C++
#                                                                                  namespace Ns
#   quorvane_soap_binding(NAME qv_y HEADER Other.h NAMESPACE OtherNs)             a second client
#                                                                                  binding
# A namespace binding has a type registry of its own (creation, deletion, base test, forward copy,
# element dispatch, skipping and the independent passes, OtherNs::soap_getindependent), so its ids
# are never resolved by another binding's; all link into one process.
# soapcpp2 runs with -C (or -S), -L, -x, -w and -q NAMESPACE, the gSOAP import folder on its path.
# The files are <prefix>Stub.h, <prefix>H.h, <prefix>C.cpp and <prefix>Client.cpp or
# <prefix>Server.cpp, the prefix being "soap" or the namespace; their folder (NAME_soap, or
# NAME_NAMESPACE_soap) becomes a public include directory of the target. A namespace binding's
# Stub.h defines WITH_NOGLOBAL: a file that includes both includes soapH.h first. There is one global binding, and it links the runtime
# (PkgConfig::GSOAPSSL, never also gsoap++). A namespace binding has no envelope (header and fault)
# functions of its own: it is compiled with WITH_NOGLOBAL and links the global binding, which is
# generated first.
# After generation each class derived from another writes its own xsi:type whatever type text its
# caller passes (the generator writes the caller's text when one is given); the step fails when a
# writer of the generator's form remains. Only soapcpp2 2.8.124 is accepted, the version of the
# runtime library the generated code is compiled against.
set(QUORVANE_SOAPCPP2_VERSION 2.8.124)
function(quorvane_soap_binding)
  cmake_parse_arguments(A "SERVER" "NAME;HEADER;NAMESPACE" "" ${ARGN})
  if(NOT A_NAME OR NOT A_HEADER OR NOT TARGET ${A_NAME})
    message(FATAL_ERROR "quorvane_soap_binding: NAME (an existing target) and HEADER are required")
  endif()
  find_program(SOAPCPP2 soapcpp2)
  if(NOT SOAPCPP2)
    message(FATAL_ERROR "quorvane_soap_binding: soapcpp2 not found (Debian package gsoap)")
  endif()
  execute_process(COMMAND ${SOAPCPP2} -V OUTPUT_VARIABLE version ERROR_VARIABLE version_err
                  RESULT_VARIABLE version_rc OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT version_rc EQUAL 0 OR NOT version STREQUAL QUORVANE_SOAPCPP2_VERSION)
    message(FATAL_ERROR "quorvane_soap_binding: ${SOAPCPP2} -V gives '${version}${version_err}', "
                        "${QUORVANE_SOAPCPP2_VERSION} is required")
  endif()
  find_path(QUORVANE_GSOAP_IMPORT_DIR stlvector.h
            PATHS /usr/share/gsoap/import /usr/local/share/gsoap/import NO_DEFAULT_PATH)
  if(NOT QUORVANE_GSOAP_IMPORT_DIR)
    message(FATAL_ERROR "quorvane_soap_binding: the gSOAP import folder (stlvector.h) is missing")
  endif()

  get_filename_component(header ${A_HEADER} ABSOLUTE)
  # A target may hold several namespace bindings (a simulator serving services of two headers): each
  # has a folder and a check of its own.
  if(A_NAMESPACE)
    set(binding ${A_NAME}_${A_NAMESPACE})
  else()
    set(binding ${A_NAME})
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${binding}_soap)
  set(options -L -x -w)
  if(A_SERVER)
    list(APPEND options -S)
    set(role Server)
  else()
    list(APPEND options -C)
    set(role Client)
  endif()
  if(A_NAMESPACE)
    list(APPEND options -q${A_NAMESPACE})
    set(prefix ${A_NAMESPACE})
  else()
    set(prefix soap)
  endif()
  set(sources ${dir}/${prefix}C.cpp ${dir}/${prefix}${role}.cpp)
  set(outputs ${sources} ${dir}/${prefix}Stub.h ${dir}/${prefix}H.h)
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -DQV_SOAP_STEP=1 -DQV_SOAPCPP2=${SOAPCPP2} "-DQV_SOAP_OPTIONS=${options}"
            -DQV_SOAP_IMPORT=${QUORVANE_GSOAP_IMPORT_DIR} -DQV_SOAP_DIR=${dir} -DQV_SOAP_HEADER=${header}
            -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
    DEPENDS ${header} ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
    COMMENT "soapcpp2 ${A_HEADER} -> ${dir}"
    VERBATIM)
  target_sources(${A_NAME} PRIVATE ${sources})
  target_include_directories(${A_NAME} PUBLIC ${dir})
  # Generated code is the generator's: no warnings of ours apply to it.
  set_source_files_properties(${sources} PROPERTIES COMPILE_OPTIONS "-w")
  if(A_NAMESPACE)
    set_source_files_properties(${sources} PROPERTIES COMPILE_DEFINITIONS WITH_NOGLOBAL)
    get_property(global GLOBAL PROPERTY QUORVANE_SOAP_GLOBAL_BINDING)
    if(NOT global)
      message(FATAL_ERROR "quorvane_soap_binding: ${A_NAME} needs the global binding, generated first")
    endif()
    target_link_libraries(${A_NAME} PUBLIC ${global})
  else()
    get_property(global GLOBAL PROPERTY QUORVANE_SOAP_GLOBAL_BINDING)
    if(global)
      message(FATAL_ERROR "quorvane_soap_binding: ${A_NAME}: there is a global binding already (${global})")
    endif()
    set_property(GLOBAL PROPERTY QUORVANE_SOAP_GLOBAL_BINDING ${A_NAME})
    # The runtime library calls back into the global binding (envelope and fault functions, the
    # global namespace table): the binding's archive follows the runtime again on every link line,
    # so those are found also where nothing else of the binding is used.
    target_link_libraries(${A_NAME} PUBLIC PkgConfig::GSOAPSSL)
    target_link_libraries(${A_NAME} INTERFACE "$<TARGET_FILE:${A_NAME}>")
  endif()
  if(QUORVANE_TESTS)
    # The generated files stay in the build tree, and no writer of the generator's form is left.
    get_filename_component(header_dir ${header} DIRECTORY)
    add_test(NAME soap_binding_${binding}
      COMMAND ${CMAKE_COMMAND} -DQV_SOAP_CHECK=1 -DQV_SOAP_DIR=${dir}
              "-DQV_SOAP_SOURCE_DIRS=${CMAKE_CURRENT_SOURCE_DIR};${header_dir}"
              -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE})
    set_tests_properties(soap_binding_${binding} PROPERTIES LABELS unit)
  endif()
endfunction()

# The build step of quorvane_soap_binding, run as "cmake -DQV_SOAP_STEP=1 ... -P Quorvane.cmake".
function(_quorvane_soap_generate)
  file(MAKE_DIRECTORY ${QV_SOAP_DIR})
  execute_process(COMMAND ${QV_SOAPCPP2} ${QV_SOAP_OPTIONS} -I${QV_SOAP_IMPORT} -d${QV_SOAP_DIR} ${QV_SOAP_HEADER}
                  OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR out MATCHES "[Ww]arning")
    message(FATAL_ERROR "soapcpp2 failed on ${QV_SOAP_HEADER}:\n${out}")
  endif()
  file(GLOB generated ${QV_SOAP_DIR}/*.cpp ${QV_SOAP_DIR}/*.h)
  foreach(f ${generated})
    file(READ ${f} text)
    string(REGEX REPLACE "type \\? type : (\"[^\"]*\")" "\\1" fixed "${text}")
    # The skipping of unknown elements refuses one of the envelope namespace. Read namespace-blind
    # (SOAP_XML_IGNORENS) every prefixed tag would pass for one, so the test is made with namespaces.
    set(envtest "!soap_match_tag(soap, soap->tag, \"SOAP-ENV:\")")
    string(FIND "${fixed}" "${envtest}" at)
    if(NOT at EQUAL -1)
      string(REPLACE "${envtest}" "qv_soap_envelope_element(soap)" fixed "${fixed}")
      string(REPLACE "SOAP_FMAC3 int SOAP_FMAC4 soap_ignore_element(struct soap *soap)\n"
        "static int qv_soap_envelope_element(struct soap *soap)\n{\tsoap_mode m = soap->mode;\n\tint r;\n\tsoap->mode &= ~SOAP_XML_IGNORENS;\n\tr = soap_match_tag(soap, soap->tag, \"SOAP-ENV:\");\n\tsoap->mode = m;\n\treturn r == SOAP_OK;\n}\n\nSOAP_FMAC3 int SOAP_FMAC4 soap_ignore_element(struct soap *soap)\n"
        fixed "${fixed}")
      string(FIND "${fixed}" "static int qv_soap_envelope_element" at)
      if(at EQUAL -1)
        message(FATAL_ERROR "${f}: the envelope test of soap_ignore_element was not replaced")
      endif()
    endif()
    string(FIND "${fixed}" "type ? type :" left)
    if(NOT left EQUAL -1)
      message(FATAL_ERROR "${f}: a writer still takes the caller's xsi:type over its own")
    endif()
    if(NOT fixed STREQUAL text)
      file(WRITE ${f} "${fixed}")
    endif()
  endforeach()
endfunction()

# The test of quorvane_soap_binding, run as "cmake -DQV_SOAP_CHECK=1 ... -P Quorvane.cmake".
function(_quorvane_soap_check)
  file(GLOB generated ${QV_SOAP_DIR}/*.cpp ${QV_SOAP_DIR}/*.h ${QV_SOAP_DIR}/*.nsmap)
  list(LENGTH generated count)
  if(count LESS 4)
    message(FATAL_ERROR "${QV_SOAP_DIR}: the binding has not been generated (build first)")
  endif()
  foreach(f ${generated})
    get_filename_component(name ${f} NAME)
    foreach(d ${QV_SOAP_SOURCE_DIRS})
      if(EXISTS ${d}/${name})
        message(FATAL_ERROR "${d}/${name}: a generated file in the source tree")
      endif()
    endforeach()
    file(READ ${f} text)
    string(FIND "${text}" "type ? type :" left)
    if(NOT left EQUAL -1)
      message(FATAL_ERROR "${f}: a writer still takes the caller's xsi:type over its own")
    endif()
    string(FIND "${text}" "!soap_match_tag(soap, soap->tag, \"SOAP-ENV:\")" left)
    if(NOT left EQUAL -1)
      message(FATAL_ERROR "${f}: skipping tests the envelope namespace without namespaces")
    endif()
  endforeach()
  message(STATUS "${count} generated files in ${QV_SOAP_DIR}, none in the source tree")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND QV_SOAP_STEP)
  _quorvane_soap_generate()
elseif(CMAKE_SCRIPT_MODE_FILE AND QV_SOAP_CHECK)
  _quorvane_soap_check()
endif()
