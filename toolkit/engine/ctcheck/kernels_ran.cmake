# Runs the constant-time check of one operation under callgrind and fails
# unless every kernel named in FUNCTIONS was entered. Memcheck says nothing
# about which kernels a run went through, and a kernel that the processor
# dispatch never picks under valgrind is one the check never saw.
#   cmake -DVALGRIND=<valgrind> -DPROGRAM=<ct_memcheck> -DOP=<operation>
#         -DFUNCTIONS=<name,name...> -DOUT=<profile file> -P kernels_ran.cmake
string(REPLACE "," ";" FUNCTIONS "${FUNCTIONS}")
execute_process(
  COMMAND ${VALGRIND} -q --tool=callgrind --callgrind-out-file=${OUT} ${PROGRAM} ${OP}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OP} under callgrind exited with ${rc}:\n${out}${err}")
endif()
# The profile names each function that ran once in full ("fn=(id) name" or
# "cfn=(id) name", C++ names demangled with their parameter lists).
file(STRINGS ${OUT} named REGEX "^c?fn=\\([0-9]+\\) ")
set(missing "")
foreach(fn IN LISTS FUNCTIONS)
  set(found FALSE)
  foreach(line IN LISTS named)
    if(line MATCHES "[) :]${fn}(\\(|$)")
      set(found TRUE)
      break()
    endif()
  endforeach()
  if(NOT found)
    list(APPEND missing ${fn})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "${OP}: never entered under valgrind: ${missing}")
endif()
message(STATUS "${OP}: entered ${FUNCTIONS}")
