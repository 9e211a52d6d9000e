# Cross build for 64-bit ARM Linux (Debian package g++-aarch64-linux-gnu),
# tested under qemu-aarch64 (package qemu-user). Its wide kernel is the NEON
# one (cipher/kernel_neon.cpp).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(GOST89_TRIPLET aarch64-linux-gnu)
set(GOST89_ARCH arm64)
set(GOST89_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
