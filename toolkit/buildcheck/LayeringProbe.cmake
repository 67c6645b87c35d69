# cmake -DCXX=<compiler> -DINCLUDES=<a|b|c> -DHEADER=<file> -DEXPECT=finds|refused
#       -DWORK=<dir> -P LayeringProbe.cmake
# Compiles one line, #include "<HEADER>", with exactly the given include path.
string(REPLACE "|" ";" _dirs "${INCLUDES}")
set(_args)
foreach(d ${_dirs})
  list(APPEND _args "-I${d}")
endforeach()
file(MAKE_DIRECTORY "${WORK}")
file(WRITE "${WORK}/probe.cpp" "#include \"${HEADER}\"\n")
execute_process(
  COMMAND "${CXX}" -std=c++17 -fsyntax-only ${_args} "${WORK}/probe.cpp"
  RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
if(EXPECT STREQUAL "finds")
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "${HEADER} should be reachable:\n${_out}")
  endif()
elseif(EXPECT STREQUAL "refused")
  if(_rc EQUAL 0)
    message(FATAL_ERROR "${HEADER} is reachable through: ${INCLUDES}")
  endif()
  # The failure must be the missing header itself, not something else.
  string(FIND "${_out}" "${HEADER}" _at)
  if(_at EQUAL -1 OR NOT _out MATCHES "No such file|file not found")
    message(FATAL_ERROR "${HEADER} failed for another reason:\n${_out}")
  endif()
else()
  message(FATAL_ERROR "EXPECT must be finds or refused")
endif()
