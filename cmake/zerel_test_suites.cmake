# Read by ctest before it runs anything (a TEST_INCLUDE_FILES entry written by
# zerel_test_suites() in zerel_layer.cmake): one ctest entry per suite of a
# GoogleTest executable, so `ctest -j` runs the suites of one executable side by
# side. The cases of the suites named "apart" get an entry each, and start first
# while ctest has no times of its own (a fresh clone). The entries are
# kept in `list_file` and listed anew when the executable or its settings change.

function(zerel_add_suite_tests target executable working_dir environment apart list_file)
  if(NOT EXISTS "${executable}")
    add_test("${target}" "${executable}")  # ctest reports the missing executable
    return()
  endif()
  if(NOT EXISTS "${list_file}" OR "${executable}" IS_NEWER_THAN "${list_file}"
     OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${list_file}"
     OR "${CMAKE_CURRENT_FUNCTION_LIST_FILE}" IS_NEWER_THAN "${list_file}")
    execute_process(COMMAND "${executable}" --gtest_list_tests
                    WORKING_DIRECTORY "${working_dir}"
                    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(WARNING "${target} --gtest_list_tests failed (${status}): ${errors}")
      add_test("${target}" "${executable}")
      return()
    endif()
    # Suite lines end in a dot ("Suite." or "Prefix/Suite.  # TypeParam = ..."),
    # case lines start with two spaces ("  Case" or "  Case/0  # GetParam() = ...").
    string(REPLACE ";" "\\;" listing "${listing}")
    string(REPLACE "\n" ";" lines "${listing}")
    set(entries "")
    set(suite "")
    set(suite_has_cases FALSE)
    foreach(line IN LISTS lines)
      if(line MATCHES "^  ([^ ]+)")
        set(case "${CMAKE_MATCH_1}")
        if(suite STREQUAL "" OR case MATCHES "^DISABLED_")
          continue()
        endif()
        list(FIND apart "${suite}" apart_index)
        if(apart_index GREATER -1)
          list(APPEND entries "${suite}.${case}|${suite}.${case}|100")
        elseif(NOT suite_has_cases)
          list(APPEND entries "${suite}|${suite}.*|0")
        endif()
        set(suite_has_cases TRUE)
      elseif(line MATCHES "^([^ #]+)\\.")
        set(suite "${CMAKE_MATCH_1}")
        set(suite_has_cases FALSE)
        if(suite MATCHES "(^|/)DISABLED_")
          set(suite "")
        endif()
      endif()
    endforeach()
    set(text "# Listed from ${executable}\n")
    foreach(entry IN LISTS entries)
      string(REPLACE "|" ";" parts "${entry}")
      list(GET parts 0 name)
      list(GET parts 1 filter)
      list(GET parts 2 cost)
      string(APPEND text "add_test(\"${target}.${name}\" \"${executable}\" \"--gtest_filter=${filter}\")\n"
                         "set_tests_properties(\"${target}.${name}\" PROPERTIES COST ${cost}"
                         " WORKING_DIRECTORY \"${working_dir}\" ENVIRONMENT \"${environment}\")\n")
    endforeach()
    file(WRITE "${list_file}" "${text}")
  endif()
  include("${list_file}")
endfunction()
