# Test helpers: every *_test.cpp in a module's tests/ folder becomes one
# GoogleTest executable, so a broken test file never hides another module's.
if(QX_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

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
    # Parameterised cases name themselves through a name generator; the value
    # printed after "GetParam() =" stays out of the ctest name.
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)
  endforeach()
endfunction()
