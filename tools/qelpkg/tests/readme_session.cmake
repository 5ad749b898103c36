# Replays the qelpkg sessions of the README, every console block from its qelpkg section on,
# in order, in one scratch directory holding a copy of examples/: each "$ " line runs in the
# shell with QELPKG's directory first on the PATH, and must succeed and print exactly the lines
# that follow it.
cmake_policy(VERSION 3.25)
foreach(variable SOURCE_ROOT QELPKG WORK_DIR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK_DIR})
file(COPY ${SOURCE_ROOT}/examples DESTINATION ${WORK_DIR})
get_filename_component(qelpkg_dir ${QELPKG} DIRECTORY)

file(READ ${SOURCE_ROOT}/README.md readme)
string(FIND "${readme}" "\n## The `qelpkg` tool\n" start)
if(start EQUAL -1)
  message(FATAL_ERROR "README.md has no qelpkg section")
endif()
string(SUBSTRING "${readme}" ${start} -1 readme)
set(lines "")
while(TRUE)
  string(FIND "${readme}" "\n```console\n" open)
  if(open EQUAL -1)
    break()
  endif()
  math(EXPR open "${open} + 12")
  string(SUBSTRING "${readme}" ${open} -1 readme)
  string(FIND "${readme}" "\n```\n" close)
  string(SUBSTRING "${readme}" 0 ${close} session)
  string(SUBSTRING "${readme}" ${close} -1 readme)
  # A bracket would group list elements, and an unclosed one ("at [1, 2)") all that follow.
  string(REPLACE "[" "<open-bracket>" session "${session}")
  string(REPLACE "]" "<close-bracket>" session "${session}")
  string(REPLACE "\n" ";" session_lines "${session}")
  # Quoted, so that the empty lines of an output stay.
  list(APPEND lines "${session_lines}")
endwhile()
if(lines STREQUAL "")
  message(FATAL_ERROR "README.md has no qelpkg session")
endif()

# Runs the pending command and compares what it printed with the lines collected for it.
function(check_pending)
  if(NOT DEFINED pending)
    return()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "PATH=${qelpkg_dir}:$ENV{PATH}"
                          sh -c "${pending}"
                  WORKING_DIRECTORY ${WORK_DIR}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "\"${pending}\" failed (${status}):\n${errors}")
  endif()
  if(NOT output STREQUAL expected)
    message(FATAL_ERROR "\"${pending}\" printed\n${output}\nand the README shows\n${expected}")
  endif()
endfunction()

foreach(line IN LISTS lines)
  string(REPLACE "<open-bracket>" "[" line "${line}")
  string(REPLACE "<close-bracket>" "]" line "${line}")
  if(line MATCHES "^\\$ (.*)")
    check_pending()
    set(pending "${CMAKE_MATCH_1}")
    set(expected "")
  else()
    string(APPEND expected "${line}\n")
  endif()
endforeach()
check_pending()
