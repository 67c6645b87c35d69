# Test helpers: every *_test.cpp in a module's tests/ folder becomes one
# GoogleTest executable, so a broken test file never hides another module's.
if(QX_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
endif()

# qx_add_gtest(<target> <source>)
# One CTest test per test program: starting a process for each of thousands of
# cases cost more than running most of them. A program with long cases splits
# itself into shards with a line "// ctest-shards: N" in its source; GoogleTest
# deals the cases out. Run one case with <program> --gtest_filter=Suite.Case.
function(qx_add_gtest target src)
  file(STRINGS "${src}" _shards REGEX "^// ctest-shards: [0-9]+$")
  set(n 1)
  if(_shards)
    string(REGEX REPLACE "^.*: " "" n "${_shards}")
  endif()
  if(n LESS_EQUAL 1)
    add_test(NAME ${target} COMMAND ${target} --gtest_brief=1)
  else()
    math(EXPR last "${n} - 1")
    foreach(i RANGE ${last})
      add_test(NAME ${target}_${i} COMMAND ${target} --gtest_brief=1)
      set_tests_properties(${target}_${i} PROPERTIES
        ENVIRONMENT "GTEST_TOTAL_SHARDS=${n};GTEST_SHARD_INDEX=${i}")
    endforeach()
  endif()
endfunction()

# qx_module_tests(<module-name> <folder> <libraries...>)
function(qx_module_tests name dir)
  if(NOT QX_TESTS)
    return()
  endif()
  file(GLOB _tests CONFIGURE_DEPENDS "${dir}/tests/*_test.cpp")
  foreach(src ${_tests})
    get_filename_component(base "${src}" NAME_WE)
    set(target "${name}_${base}")
    add_executable(${target} "${src}")
    target_link_libraries(${target} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main GTest::gmock pthread)
    target_include_directories(${target} PRIVATE "${dir}/tests")
    target_compile_definitions(${target} PRIVATE
      QX_VECTORS_DIR="${QX_VECTORS_DIR}"
      QX_TEST_DATA_DIR="${dir}/tests/data"
      QX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    qx_add_gtest(${target} "${src}")
  endforeach()
endfunction()
