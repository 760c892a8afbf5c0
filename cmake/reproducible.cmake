# The same commit gives the same programs and packages, byte for byte,
# wherever and whenever it is built.
#
# No path of the machine reaches a program: its debug information (from which
# the linker takes the build ID) names the source directory "." and the build
# directory "build". The build directory's map comes last, as it wins where
# both match: the presets build inside the source directory.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=build)
endif()
# GCC names some symbols after a random number unless given a seed; each
# object's seed is its own path in the build directory.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  string(REPLACE "<FLAGS>" "<FLAGS> -frandom-seed=<OBJECT>" CMAKE_CXX_COMPILE_OBJECT "${CMAKE_CXX_COMPILE_OBJECT}")
endif()
# A Windows program's header holds the time it was linked unless told not to;
# the zip's copies are stamped with the commit's time as they are stripped.
if(MINGW)
  add_link_options(-Wl,--no-insert-timestamp)
endif()

# Every file of a package carries the commit's time (SOURCE_DATE_EPOCH where it
# is set): cpack takes it as it starts (package_time.cmake), and rewrites each
# package it makes with that time, owner root, modes 755 and 644 and its
# members in order of their names (package_finish.cmake and
# reproducible_package.py), then lists every package below dist/ in
# dist/SHA256SUMS. Only packaging needs Python, Debian's own where it is.
find_program(KIV_PYTHON NAMES python3 HINTS /usr/bin)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/package_time.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package_finish.cmake)
set(CPACK_KIV_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_KIV_DIST_DIR ${PROJECT_SOURCE_DIR}/dist)
set(CPACK_KIV_PYTHON ${KIV_PYTHON})
set(CPACK_KIV_NORMALIZER ${CMAKE_CURRENT_LIST_DIR}/reproducible_package.py)
