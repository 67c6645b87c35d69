# cmake -DROOT=<library folder> -DROOMS=<room|room|...>
#       -DRULES=<room:used,used|room:...> -P RoomLayering.cmake
# The rooms of the library include only the rooms their rule names (and
# themselves): every #include "<name>" of a room's header or source that
# names a header of another room must name one of the rooms its rule lists.
# Headers are included by their name alone, so a name stands in one room
# only; every room has exactly one rule.
cmake_policy(VERSION 3.16)
string(REPLACE "|" ";" _rules "${RULES}")
set(_rooms)
foreach(_rule ${_rules})
  string(REGEX MATCH "^([A-Za-z0-9_]+):(.*)$" _m "${_rule}")
  if(NOT _m)
    message(FATAL_ERROR "layering: bad rule \"${_rule}\"")
  endif()
  set(_room "${CMAKE_MATCH_1}")
  string(REPLACE "," ";" _uses "${CMAKE_MATCH_2}")
  list(APPEND _rooms ${_room})
  set(_uses_${_room} ${_uses})
endforeach()

set(_faults)

# Every room has one rule, and every rule is a room's.
string(REPLACE "|" ";" _built "${ROOMS}")
foreach(_room ${_built})
  if(NOT _room IN_LIST _rooms)
    list(APPEND _faults "${_room}/ has no rule")
  endif()
endforeach()
set(_seen)
foreach(_room ${_rooms})
  if(NOT _room IN_LIST _built)
    list(APPEND _faults "the rule of ${_room} names no room")
  endif()
  if(_room IN_LIST _seen)
    list(APPEND _faults "${_room} has two rules")
  endif()
  list(APPEND _seen ${_room})
endforeach()

# Which room each header name stands in.
foreach(_room ${_rooms})
  file(GLOB _headers "${ROOT}/${_room}/*.h")
  foreach(_h ${_headers})
    get_filename_component(_name "${_h}" NAME)
    if(DEFINED _room_of_${_name})
      list(APPEND _faults "${_name} stands in ${_room_of_${_name}}/ and ${_room}/")
    endif()
    set(_room_of_${_name} ${_room})
  endforeach()
endforeach()

# Every include of a header of another room names a room the rule lists.
foreach(_room ${_rooms})
  file(GLOB _files "${ROOT}/${_room}/*.h" "${ROOT}/${_room}/*.cpp")
  foreach(_file ${_files})
    get_filename_component(_fname "${_file}" NAME)
    file(STRINGS "${_file}" _includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(_line ${_includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" _inc "${_line}")
      get_filename_component(_iname "${_inc}" NAME)
      if(NOT DEFINED _room_of_${_iname})
        continue()
      endif()
      set(_to ${_room_of_${_iname}})
      if(NOT _to STREQUAL _room AND NOT _to IN_LIST _uses_${_room})
        list(APPEND _faults "${_room}/${_fname} includes ${_to}/${_iname}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(_faults)
  string(REPLACE ";" "\n  " _text "${_faults}")
  message(FATAL_ERROR "layering broken:\n  ${_text}")
endif()
list(LENGTH _rooms _n)
message(STATUS "layering holds in ${_n} rooms")
