# zerel_layer(NAME <folder> [TARGET <name>] [DIR <folder path>] [DEPS <layers...>]
#             [LIBS <link libraries...>] [TEST_LIBS <...>])
#
# Builds the static library zerel_<folder> from every .cpp in the folder (DIR,
# the current source folder by default) except tests/, fuzz/ and main.cpp;
# builds one test executable zerel_<folder>_tests from tests/*.cpp; and per
# fuzz/<name>.cpp, with ZEREL_FUZZ a libFuzzer target fuzz_<name>, otherwise
# (with the tests) fuzz_<name>_replay, run by ctest over fuzz/corpus/<name>/.
function(zerel_layer)
  cmake_parse_arguments(L "" "NAME;TARGET;DIR" "DEPS;LIBS;TEST_LIBS" ${ARGN})
  string(REPLACE "-" "_" target_name "zerel_${L_NAME}")
  if(L_TARGET)
    set(target_name ${L_TARGET})
  endif()
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  if(L_DIR)
    set(dir ${L_DIR})
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/(tests|fuzz)/")
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  add_library(${target_name} STATIC ${sources})
  zerel_unity(${target_name})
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
  zerel_layer_tests(${target_name} ${dir} TEST_LIBS ${L_TEST_LIBS})

  file(GLOB fuzz_sources CONFIGURE_DEPENDS ${dir}/fuzz/*.cpp)
  foreach(fuzz_source ${fuzz_sources})
    get_filename_component(fuzz_name ${fuzz_source} NAME_WE)
    set(corpus ${dir}/fuzz/corpus/${fuzz_name})
    if(NOT IS_DIRECTORY ${corpus})
      message(FATAL_ERROR "${fuzz_source} has no seed corpus: put a few inputs in ${corpus}")
    endif()
    if(ZEREL_FUZZ)
      add_executable(fuzz_${fuzz_name} ${fuzz_source})
      target_compile_options(fuzz_${fuzz_name} PRIVATE -fsanitize=fuzzer,address,undefined)
      target_link_options(fuzz_${fuzz_name} PRIVATE -fsanitize=fuzzer,address,undefined)
      target_link_libraries(fuzz_${fuzz_name} PRIVATE ${target_name})
    elseif(ZEREL_TESTS)
      # The target's body with a main that feeds it its corpus: built and run with every test build.
      add_executable(fuzz_${fuzz_name}_replay ${fuzz_source} ${PROJECT_SOURCE_DIR}/tests/fuzz_replay_main.cpp)
      target_link_libraries(fuzz_${fuzz_name}_replay PRIVATE ${target_name})
      add_test(NAME fuzz_${fuzz_name}_replay COMMAND fuzz_${fuzz_name}_replay ${corpus})
      set_tests_properties(fuzz_${fuzz_name}_replay PROPERTIES ENVIRONMENT "${ZEREL_TEST_ENVIRONMENT}")
    endif()
  endforeach()
endfunction()

# zerel_layer_tests(<library> <folder path> [TEST_LIBS <...>])
#
# The test executable <library>_tests from <folder path>/tests/*.cpp, when
# there are tests and ZEREL_TESTS is on.
function(zerel_layer_tests target_name dir)
  cmake_parse_arguments(L "" "" "TEST_LIBS" ${ARGN})
  file(GLOB test_sources CONFIGURE_DEPENDS ${dir}/tests/*.cpp)
  if(ZEREL_TESTS AND test_sources)
    add_executable(${target_name}_tests ${test_sources})
    zerel_unity(${target_name}_tests)
    # The tests' own code is light next to the libraries it drives; most of its compile is the optimiser's.
    target_compile_options(${target_name}_tests PRIVATE $<$<CONFIG:Release>:-Og>)
    target_link_libraries(${target_name}_tests PRIVATE ${target_name} ${L_TEST_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    zerel_test_paths_source(${target_name}_tests)
    zerel_test_path(${target_name}_tests SOURCE_DIR "${PROJECT_SOURCE_DIR}")
    zerel_test_path(${target_name}_tests BINARY_DIR "${PROJECT_BINARY_DIR}")
    zerel_test_path(${target_name}_tests TEST_DATA "${dir}/tests/data")
    zerel_test_suites(${target_name}_tests)
  endif()
endfunction()

# zerel_layer_stack(PREFIX <top folder> FOLDERS <folders, lowest first...> DEPS <layers below the top folder...>
#                   [LIBS <link libraries of the lowest folder...>])
#
# Builds each folder of <top folder> as its own library zerel_<top>_<folder>,
# linking only the folder just below it (the lowest links DEPS and LIBS), so
# the chain is the order. An include of a higher folder's header is a compile
# error: each library searches, before the source root, trees of one-line
# #error headers shadowing every header of the folders above it. Configure
# fails when the top folder holds sources outside the listed folders. Sets
# ZEREL_LAYER_TARGETS (lowest first) in the caller. Tests are left to the
# caller (zerel_layer_tests on an umbrella), as test support spans the folders.
function(zerel_layer_stack)
  cmake_parse_arguments(S "" "PREFIX" "FOLDERS;DEPS;LIBS" ${ARGN})
  set(top ${PROJECT_SOURCE_DIR}/${S_PREFIX})

  # Every source belongs to a listed folder, or it would silently join no library.
  file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS RELATIVE ${top} ${top}/*.cpp ${top}/*.h)
  foreach(source ${all_sources})
    string(REGEX MATCH "^[^/]+/" first ${source})
    string(REGEX REPLACE "/$" "" first "${first}")
    if(first STREQUAL "tests")
      continue()
    endif()
    if(first STREQUAL "" OR NOT first IN_LIST S_FOLDERS)
      message(FATAL_ERROR "${S_PREFIX}/${source} is in no folder of ${S_PREFIX}/CMakeLists.txt's layer order")
    endif()
  endforeach()

  # One guard tree per folder: <guards>/<folder>/<top>/<folder>/<path>.h
  set(guards ${PROJECT_BINARY_DIR}/layer_guards/${S_PREFIX})
  foreach(folder ${S_FOLDERS})
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${top}/${folder} ${top}/${folder}/*.h)
    list(FILTER headers EXCLUDE REGEX "^(tests|fuzz)/")
    foreach(header ${headers})
      set(ZEREL_GUARDED "${S_PREFIX}/${folder}/${header}")
      set(ZEREL_GUARD_TOP "${S_PREFIX}")
      file(CONFIGURE OUTPUT ${guards}/${folder}/${S_PREFIX}/${folder}/${header}
           CONTENT "#error \"@ZEREL_GUARDED@ is above this folder in @ZEREL_GUARD_TOP@/CMakeLists.txt's layer order\"\n"
           @ONLY)
    endforeach()
  endforeach()

  set(below "")
  set(targets "")
  set(later ${S_FOLDERS})
  foreach(folder ${S_FOLDERS})
    list(REMOVE_AT later 0)
    if(targets)
      list(GET targets -1 below_target)
      string(REGEX REPLACE "^zerel_" "" below_name ${below_target})
      zerel_layer(NAME ${S_PREFIX}_${folder} DIR ${top}/${folder} DEPS ${below_name})
    else()
      zerel_layer(NAME ${S_PREFIX}_${folder} DIR ${top}/${folder} DEPS ${S_DEPS} LIBS ${S_LIBS})
    endif()
    set(guard_dirs "")
    foreach(above ${later})
      list(APPEND guard_dirs ${guards}/${above})
    endforeach()
    if(guard_dirs)
      target_include_directories(${ZEREL_LAYER_TARGET} BEFORE PRIVATE ${guard_dirs})
    endif()
    list(APPEND targets ${ZEREL_LAYER_TARGET})
  endforeach()
  set(ZEREL_LAYER_TARGETS ${targets} PARENT_SCOPE)
endfunction()

# zerel_unity(<target>)
#
# Compiles the target's sources in batches of ZEREL_UNITY_BATCH_SIZE when
# ZEREL_UNITY_BUILD is on: each batch is one generated source including its
# members by their path from the source root. (CMake's own UNITY_BUILD writes
# absolute paths, so ccache's direct mode would miss in a clone elsewhere.)
# Batches are made when the folder's CMakeLists.txt ends, after it has given
# sources their own properties: generated sources and those with their own
# compile flags or definitions stay alone, as does SKIP_UNITY_BUILD_INCLUSION.
function(zerel_unity target)
  if(ZEREL_UNITY_BUILD)
    # A deferred call reads its arguments when it runs: the target's name goes in as text.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL zerel_unity_batches [[${target}]])")
    # GCC takes every batched source for a header and warns of classes holding file-local types.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

function(zerel_unity_batches target)
  get_target_property(sources ${target} SOURCES)
  set(alone "")
  set(members "")
  foreach(source ${sources})
    get_filename_component(path ${source} ABSOLUTE)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${path})
    set(batchable FALSE)
    file(RELATIVE_PATH in_build ${PROJECT_BINARY_DIR} ${path})
    if(source MATCHES "\\.cpp$" AND NOT relative MATCHES "^\\.\\./" AND in_build MATCHES "^\\.\\./")
      set(batchable TRUE)
      foreach(property GENERATED SKIP_UNITY_BUILD_INCLUSION COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS
                       INCLUDE_DIRECTORIES)
        get_source_file_property(value ${source} ${property})
        if(value)
          set(batchable FALSE)
        endif()
      endforeach()
    endif()
    if(batchable)
      list(APPEND members ${relative})
    else()
      list(APPEND alone ${source})
    endif()
  endforeach()
  set(batches "")
  set(index 0)
  list(LENGTH members count)
  while(count GREATER 0)
    set(lines "// Generated by cmake/zerel_layer.cmake: one batch of ${target}.\n")
    set(taken 0)
    while(count GREATER 0 AND taken LESS ZEREL_UNITY_BATCH_SIZE)
      list(POP_FRONT members member)
      string(APPEND lines "#include \"${member}\"\n")
      math(EXPR taken "${taken} + 1")
      list(LENGTH members count)
    endwhile()
    set(batch ${CMAKE_CURRENT_BINARY_DIR}/unity/${target}_${index}.cpp)
    file(CONFIGURE OUTPUT ${batch} CONTENT "${lines}" @ONLY)
    list(APPEND batches ${batch})
    math(EXPR index "${index} + 1")
  endwhile()
  set_property(TARGET ${target} PROPERTY SOURCES ${alone} ${batches})
endfunction()

# zerel_test_paths_source(<test target>)
#
# Gives the test executable the generated source that defines its paths
# (tests/test_paths.h), and includes that header in each of its sources.
function(zerel_test_paths_source target)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}_paths.cpp)
  set(lines "$<GENEX_EVAL:$<TARGET_PROPERTY:${target},ZEREL_TEST_PATHS>>")
  file(GENERATE OUTPUT ${source} CONTENT
"// Generated by cmake/zerel_layer.cmake: the paths of ${target}.
#include \"tests/test_paths.h\"

namespace zerel::test_paths {

$<JOIN:${lines},;\n>;

}  // namespace zerel::test_paths
")
  target_sources(${target} PRIVATE ${source})
  # Generated and holding this build folder's paths: alone, so the batches match in a clone elsewhere.
  set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  # Found through the source root on the include path, so the command line holds no absolute path.
  target_compile_options(${target} PRIVATE "SHELL:-include tests/test_paths.h")
endfunction()

# zerel_test_path(<test target> <NAME> <path>)
#
# Defines ZEREL_<NAME> in the test executable's sources as the path, a name
# from tests/test_paths.h (lower case): the folder-dependent string lives in
# the one generated source, not on every compile command, so ccache matches
# the other objects in a clone elsewhere. The path may hold generator
# expressions ($<TARGET_FILE:...>).
function(zerel_test_path target name path)
  string(TOLOWER ${name} variable)
  target_compile_definitions(${target} PRIVATE ZEREL_${name}=zerel::test_paths::${variable})
  set_property(TARGET ${target} APPEND PROPERTY ZEREL_TEST_PATHS "const char* const ${variable} = \"${path}\"")
endfunction()

# zerel_test_suites(<test target>)
#
# One ctest entry per test suite of the GoogleTest executable, listed when
# ctest starts (cmake/zerel_test_suites.cmake), so `ctest -j` runs its suites
# side by side. zerel_tests_apart() names suites whose cases run one per entry.
function(zerel_test_suites target)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"include(\"${PROJECT_SOURCE_DIR}/cmake/zerel_test_suites.cmake\")
zerel_add_suite_tests(${target} \"$<TARGET_FILE:${target}>\" \"${PROJECT_BINARY_DIR}\"
  \"ZEREL_SOURCE_DIR=${PROJECT_SOURCE_DIR};ZEREL_BINARY_DIR=${PROJECT_BINARY_DIR};${ZEREL_TEST_ENVIRONMENT}\"
  \"$<TARGET_PROPERTY:${target},ZEREL_TESTS_APART>\"
  \"${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_list.cmake\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# zerel_tests_apart(<test target> <suite>...)
#
# Long suites whose cases get a ctest entry each, so that no entry runs for long.
function(zerel_tests_apart target)
  set_property(TARGET ${target} APPEND PROPERTY ZEREL_TESTS_APART ${ARGN})
endfunction()

# zerel_test_environment()
#
# The tests added so far in the current folder get ZEREL_TEST_ENVIRONMENT as the GoogleTest entries
# do, and so do the programs they start.
function(zerel_test_environment)
  get_property(tests DIRECTORY PROPERTY TESTS)
  if(tests)
    set_property(TEST ${tests} APPEND PROPERTY ENVIRONMENT ${ZEREL_TEST_ENVIRONMENT})
  endif()
endfunction()

# zerel_embed_text(<target> SOURCE <file> HEADER <include> FUNCTION <qualified name>)
#
# Compiles a text file of the source tree into <target>: FUNCTION, declared in HEADER as returning
# std::string_view, gives the file's bytes. The file is read again whenever it changes.
function(zerel_embed_text target)
  cmake_parse_arguments(E "" "SOURCE;HEADER;FUNCTION" "" ${ARGN})
  get_filename_component(name ${E_SOURCE} NAME)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded/${name}.cpp)
  set(script ${PROJECT_SOURCE_DIR}/cmake/embed_text.cmake)
  add_custom_command(OUTPUT ${output}
                     COMMAND ${CMAKE_COMMAND} -DSOURCE=${E_SOURCE} -DOUTPUT=${output} -DHEADER=${E_HEADER}
                             -DFUNCTION=${E_FUNCTION} -P ${script}
                     DEPENDS ${E_SOURCE} ${script}
                     COMMENT "Embedding ${name}")
  target_sources(${target} PRIVATE ${output})
  set_source_files_properties(${output} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
