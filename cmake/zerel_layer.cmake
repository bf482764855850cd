# zerel_layer(NAME <folder> [TARGET <name>] [DEPS <layers...>] [LIBS <link libraries...>]
#             [TEST_LIBS <...>])
#
# Builds the static library zerel_<folder> from every .cpp in the folder except
# tests/, fuzz/ and main.cpp; builds one test executable zerel_<folder>_tests
# from tests/*.cpp; and, with ZEREL_FUZZ, one libFuzzer target per fuzz/*.cpp.
function(zerel_layer)
  cmake_parse_arguments(L "" "NAME;TARGET" "DEPS;LIBS;TEST_LIBS" ${ARGN})
  string(REPLACE "-" "_" target_name "zerel_${L_NAME}")
  if(L_TARGET)
    set(target_name ${L_TARGET})
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/(tests|fuzz)/")
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  add_library(${target_name} STATIC ${sources})
  target_include_directories(${target_name} PUBLIC ${PROJECT_SOURCE_DIR})
  set(dep_targets "")
  foreach(dep ${L_DEPS})
    string(REPLACE "-" "_" dep_target "zerel_${dep}")
    if(dep STREQUAL "cli" OR dep STREQUAL "editor")
      set(dep_target "zerel_${dep}_lib")
    endif()
    list(APPEND dep_targets ${dep_target})
  endforeach()
  target_link_libraries(${target_name} PUBLIC ${dep_targets} ${L_LIBS} fmt::fmt Threads::Threads)
  set(ZEREL_LAYER_TARGET ${target_name} PARENT_SCOPE)

  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(ZEREL_TESTS AND test_sources)
    add_executable(${target_name}_tests ${test_sources})
    target_link_libraries(${target_name}_tests PRIVATE ${target_name} ${L_TEST_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${target_name}_tests PRIVATE
      ZEREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      ZEREL_BINARY_DIR="${PROJECT_BINARY_DIR}"
      ZEREL_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
    add_test(NAME ${target_name}_tests COMMAND ${target_name}_tests)
    set_tests_properties(${target_name}_tests PROPERTIES
      WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
      ENVIRONMENT "ZEREL_SOURCE_DIR=${PROJECT_SOURCE_DIR};ZEREL_BINARY_DIR=${PROJECT_BINARY_DIR}")
  endif()

  file(GLOB fuzz_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*.cpp)
  if(ZEREL_FUZZ)
    foreach(fuzz_source ${fuzz_sources})
      get_filename_component(fuzz_name ${fuzz_source} NAME_WE)
      add_executable(fuzz_${fuzz_name} ${fuzz_source})
      target_compile_options(fuzz_${fuzz_name} PRIVATE -fsanitize=fuzzer,address,undefined)
      target_link_options(fuzz_${fuzz_name} PRIVATE -fsanitize=fuzzer,address,undefined)
      target_link_libraries(fuzz_${fuzz_name} PRIVATE ${target_name})
    endforeach()
  endif()
endfunction()
