# Run by cpack after it has made its packages (CPACK_POST_BUILD_SCRIPTS): each
# is rewritten as the same bytes wherever and whenever it is made
# (reproducible_package.py, with the time of package_time.cmake). A package
# made below dist/ is then put in its place there, where cpack finds it
# already, and dist/SHA256SUMS is written anew (package_sums.cmake).
if(NOT CPACK_KIV_PYTHON)
  message(FATAL_ERROR "packages are made reproducible by python3, which the build did not find")
endif()
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND "${CPACK_KIV_PYTHON}" "${CPACK_KIV_NORMALIZER}" "$ENV{SOURCE_DATE_EPOCH}" "${package}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "could not make ${package} reproducible")
  endif()
endforeach()

cmake_path(IS_PREFIX CPACK_KIV_DIST_DIR "${CPACK_PACKAGE_DIRECTORY}" NORMALIZE kiv_in_dist)
if(kiv_in_dist)
  # In a process of its own: cpack crashes on file(LOCK).
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DKIV_DIST_DIR=${CPACK_KIV_DIST_DIR}"
                          "-DKIV_PACKAGE_DIRECTORY=${CPACK_PACKAGE_DIRECTORY}" "-DKIV_PACKAGES=${CPACK_PACKAGE_FILES}"
                          -P "${CMAKE_CURRENT_LIST_DIR}/package_sums.cmake"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "could not write ${CPACK_KIV_DIST_DIR}/SHA256SUMS")
  endif()
endif()
