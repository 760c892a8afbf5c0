# 64-bit Arm Linux (arm64), with Debian's cross toolchain
# (crossbuild-essential-arm64). Tests run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(KIV_TARGET_TRIPLET aarch64-linux-gnu)
set(KIV_DEBIAN_ARCHITECTURE arm64)
set(KIV_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
