# GoogleTest for the tests. A native build uses the installed one; a cross
# build compiles it for the target from the sources Debian ships
# (/usr/src/googletest, package googletest), since the installed library is
# for the build machine.
if(CMAKE_CROSSCOMPILING)
  set(KIV_GOOGLETEST_SOURCE_DIR /usr/src/googletest
      CACHE PATH "GoogleTest's sources, compiled for the target of a cross build")
  if(NOT EXISTS ${KIV_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "no GoogleTest sources in ${KIV_GOOGLETEST_SOURCE_DIR}: "
                        "install Debian's googletest package (tools/install_build_deps.sh)")
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${KIV_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  if(NOT TARGET GTest::gtest)  # older sources name the targets without GTest::
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
else()
  find_package(GTest REQUIRED)
endif()
