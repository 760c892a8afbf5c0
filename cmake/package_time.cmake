# Read by cpack as it starts (CPACK_PROJECT_CONFIG_FILE): the time that every
# file of a package carries, SOURCE_DATE_EPOCH where it is set, otherwise the
# time of the source's last commit. It is put into cpack's own environment, so
# that the tools it starts take it too: strip stamps a Windows program with
# it, and package_finish.cmake gives it to every member of the package.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C "${CPACK_KIV_SOURCE_DIR}" log -1 --format=%ct
                  OUTPUT_VARIABLE kiv_commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE kiv_git_status ERROR_QUIET)
  if(NOT kiv_git_status EQUAL 0 OR NOT kiv_commit_time MATCHES "^[0-9]+$")
    message(FATAL_ERROR "${CPACK_KIV_SOURCE_DIR} is no git checkout: set SOURCE_DATE_EPOCH "
                        "to the time the packages are to carry, in seconds since 1970")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${kiv_commit_time}")
endif()
if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is \"$ENV{SOURCE_DATE_EPOCH}\", not a number of seconds since 1970")
endif()
