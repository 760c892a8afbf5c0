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

