# Runs the timing check with planted faults and passes only when the check
# fails on them: exit status 1 and a LEAK verdict on the row named.
#   cmake -DCOMMAND=<program;args...> -DROW=<regex> -P timing_caught.cmake
execute_process(COMMAND ${COMMAND} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "the timing check did not fail on the planted fault (exit status ${rc})")
endif()
if(NOT out MATCHES "${ROW} +n=[0-9]+ +\\|t\\|= *[0-9.]+ +LEAK")
  message(FATAL_ERROR "no LEAK verdict on the row ${ROW}")
endif()
