# Runs the constant-time check with one planted fault (CtFault.h) and passes
# only when the check reports it: the check program exits with the tool's
# error status, and the tool's first report is of the planted kind and lies
# in the kernel where the fault was planted. A check that cannot fail fails
# here. Exit status 77 of the program (the kernel never runs on this
# processor) is passed on: the test is skipped.
#   cmake -DCOMMAND=<program;args...> -DERROR_STATUS=<n> -DKIND=<regex>
#         -DKERNEL=<regex> -P fault_caught.cmake
execute_process(COMMAND ${COMMAND} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(all "${out}${err}")
if(rc EQUAL 77)
  message("${out}")
  # ctest reads this line as a skip (SKIP_REGULAR_EXPRESSION)
  message("SKIPPED: the kernel does not run on this processor")
  return()
endif()
if(NOT rc EQUAL ${ERROR_STATUS})
  message(FATAL_ERROR "the planted fault was not reported (exit status ${rc}, expected ${ERROR_STATUS}):\n${all}")
endif()
# the first report: from the first line naming an error to the end of its
# stack (valgrind: an empty line; MemorySanitizer: the SUMMARY line)
string(REGEX MATCH "(Conditional jump or move depends on uninitialised value|Use of uninitialised value of size|MemorySanitizer: use-of-uninitialized-value)" first "${all}")
if(NOT first)
  message(FATAL_ERROR "no report of the tool in the output:\n${all}")
endif()
string(FIND "${all}" "${first}" at)
string(SUBSTRING "${all}" ${at} -1 report)
string(REGEX REPLACE "\n==[0-9]+== *\n.*" "" report "${report}")
string(REGEX REPLACE "\nSUMMARY:.*" "" report "${report}")
if(NOT report MATCHES "^(${KIND})")
  message(FATAL_ERROR "the first report is not of the planted kind (${KIND}):\n${report}\n\n${all}")
endif()
if(NOT report MATCHES "${KERNEL}")
  message(FATAL_ERROR "the first report is not in the kernel with the planted fault (${KERNEL}):\n${report}")
endif()
message(STATUS "caught: ${report}")
