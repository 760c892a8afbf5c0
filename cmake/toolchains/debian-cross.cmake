# What every Debian cross toolchain shares: the compilers are named after the
# target, its libraries live below /usr/<triplet>, and qemu-user runs what is
# built, finding the target's shared libraries there too.
set(CMAKE_C_COMPILER ${KIV_TARGET_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${KIV_TARGET_TRIPLET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${KIV_TARGET_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${KIV_QEMU} -L /usr/${KIV_TARGET_TRIPLET})
