# Cross build for IBM Z Linux (Debian package g++-s390x-linux-gnu), tested
# under qemu-s390x (package qemu-user): a big-endian target, where the
# files' bytes must come out as on x86-64. No wide kernel there: the
# portable runs are the fastest.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(GOST89_TRIPLET s390x-linux-gnu)
set(GOST89_ARCH s390x)
set(GOST89_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
