# 32-bit Arm Linux with hardware floating point (armhf), with Debian's cross
# toolchain (crossbuild-essential-armhf). Tests run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(KIV_TARGET_TRIPLET arm-linux-gnueabihf)
set(KIV_DEBIAN_ARCHITECTURE armhf)
set(KIV_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
