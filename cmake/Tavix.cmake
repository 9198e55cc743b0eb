# tavix_library(<target> [DEPS libs...] [TEST_DEPS libs...])
#
# Builds the folder's *.cpp (all but *_test.cpp) into one static library and,
# when the folder has *_test.cpp files, one GoogleTest executable run by CTest.
# Sources are globbed so a new file joins without touching this folder's list.
function(tavix_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "_test\\.cpp$")
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
  tavix_tests(${target} ${ARG_TEST_DEPS})
endfunction()

# tavix_tests(<target> [extra libs...]): the folder's *_test.cpp as <target>_test.
function(tavix_tests target)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT tests)
    return()
  endif()
  add_executable(${target}_test ${tests})
  target_link_libraries(${target}_test PRIVATE ${target} ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${target}_test
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120)
endfunction()

# tavix_bench(<name> libs...): bench/<name>.cpp as a Google Benchmark program.
# Benchmarks are declared by the folder whose code they measure, built with
# everything else, and never run by CTest.
function(tavix_bench name)
  if(NOT TAVIX_BENCH)
    return()
  endif()
  add_executable(${name} ${PROJECT_SOURCE_DIR}/bench/${name}.cpp)
  target_link_libraries(${name} PRIVATE ${ARGN} benchmark::benchmark Threads::Threads)
endfunction()
