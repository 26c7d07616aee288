# Runs one end-to-end test (see CMakeLists.txt): copies the fixture, plays each
# run's script in it, and compares the output, with the fixture's path shown
# as $FIXTURE, with the expected output. Fails on a different output, an
# unexpected exit status, or a sanitizer report on standard error. With
# ARBOLYN_E2E_UPDATE=1 in the environment it writes the output it got as the
# expected output instead (to be read line by line before it is committed).
# EXPECTED_DIR, when given, holds the expected output in place of SCRIPT_DIR.

file(GLOB runs ${SCRIPT_DIR}/${TEST_NAME}.script ${SCRIPT_DIR}/${TEST_NAME}.run*.script)
list(SORT runs COMPARE NATURAL)
if(NOT runs)
  message(FATAL_ERROR "no script for ${TEST_NAME}")
endif()

# The fixture: from the first run's header.
list(GET runs 0 first_run)
file(STRINGS ${first_run} first_header LIMIT_COUNT 1 REGEX "^# fixture:")
set(fixture demo)
if(first_header)
  string(REGEX REPLACE "^# fixture:[ \t]*" "" fixture "${first_header}")
  string(STRIP "${fixture}" fixture)
endif()
if(fixture STREQUAL "demo")
  set(fixture_dir ${DEMO_DIR})
else()
  set(fixture_dir ${SCRIPT_DIR}/fixtures/${fixture})
endif()
if(NOT IS_DIRECTORY ${fixture_dir})
  message(FATAL_ERROR "no fixture folder: ${fixture_dir}")
endif()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(COPY ${fixture_dir}/ DESTINATION ${WORK_DIR})
# Where the demo tour leaves its screenshots.
file(MAKE_DIRECTORY ${WORK_DIR}/screenshots)

set(failed FALSE)
foreach(script ${runs})
  get_filename_component(script_name ${script} NAME)
  string(REGEX REPLACE "\\.script$" ".out" expected_file ${script})
  if(EXPECTED_DIR)
    get_filename_component(expected_name ${expected_file} NAME)
    set(expected_file ${EXPECTED_DIR}/${expected_name})
  endif()

  set(args "")
  file(STRINGS ${script} arg_lines REGEX "^# args:")
  foreach(line ${arg_lines})
    string(REGEX REPLACE "^# args:[ \t]*" "" line "${line}")
    separate_arguments(more UNIX_COMMAND "${line}")
    list(APPEND args ${more})
  endforeach()
  list(TRANSFORM args REPLACE "^\\$SOURCE" "${SOURCE_DIR}")
  list(TRANSFORM args REPLACE "^\\$BUILD" "${BINARY_DIR}")

  set(expected_status 0)
  file(STRINGS ${script} status_lines REGEX "^# status:")
  if(status_lines)
    string(REGEX REPLACE "^# status:[ \t]*" "" expected_status "${status_lines}")
    string(STRIP "${expected_status}" expected_status)
  endif()

  execute_process(COMMAND ${WORKBENCH} ${args} --script ${script}
    WORKING_DIRECTORY ${WORK_DIR}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)

  string(REPLACE "${WORK_DIR}" "$FIXTURE" out "${out}")
  string(REPLACE "${BINARY_DIR}" "$BUILD" out "${out}")
  string(REPLACE "${SOURCE_DIR}" "$SOURCE" out "${out}")

  if(err MATCHES "(AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|runtime error:)")
    message("${script_name}: sanitizer report on standard error:\n${err}")
    set(failed TRUE)
  endif()
  if(NOT status STREQUAL expected_status)
    message("${script_name}: exit status ${status}, expected ${expected_status}\nstderr:\n${err}")
    set(failed TRUE)
  endif()

  if("$ENV{ARBOLYN_E2E_UPDATE}" STREQUAL "1")
    file(WRITE ${expected_file} "${out}")
    message("${script_name}: wrote ${expected_file}")
    continue()
  endif()
  if(NOT EXISTS ${expected_file})
    message("${script_name}: no expected output ${expected_file}; the output was:\n${out}")
    set(failed TRUE)
    continue()
  endif()
  file(READ ${expected_file} expected)
  if(NOT out STREQUAL expected)
    file(WRITE ${WORK_DIR}/${script_name}.actual "${out}")
    execute_process(COMMAND diff -u ${expected_file} ${WORK_DIR}/${script_name}.actual
      OUTPUT_VARIABLE difference)
    message("${script_name}: output differs from ${expected_file}:\n${difference}")
    set(failed TRUE)
  endif()
endforeach()

if(failed)
  message(FATAL_ERROR "e2e test ${TEST_NAME} failed")
endif()
