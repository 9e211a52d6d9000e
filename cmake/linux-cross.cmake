# What the Linux cross builds share (linux-arm64.cmake,
# linux-s390x.cmake, which set GOST89_TRIPLET, GOST89_ARCH and GOST89_QEMU
# and include this file): Debian's cross compiler g++-<triplet> with its C
# library in /usr/<triplet>, and the target's GoogleTest and libgcrypt,
# which .ci/cross unpacks from Debian's packages of that architecture into
# /opt/gost89-cross/<arch> (GOST89_TARGET_LIBS), beside the host's own.
# The programs run under qemu-user: ctest and gtest_discover_tests start
# them through CMAKE_CROSSCOMPILING_EMULATOR, and the tests start gost89
# through it too (tests/support.cpp), since nothing here needs binfmt_misc.
set(CMAKE_SYSTEM_NAME Linux)

find_program(CMAKE_CXX_COMPILER NAMES ${GOST89_TRIPLET}-g++ REQUIRED)

if(NOT DEFINED GOST89_TARGET_LIBS)
  set(GOST89_TARGET_LIBS /opt/gost89-cross/${GOST89_ARCH})
endif()
set(GOST89_TARGET_LIBDIRS ${GOST89_TARGET_LIBS}/usr/lib/${GOST89_TRIPLET}
                          ${GOST89_TARGET_LIBS}/lib/${GOST89_TRIPLET})

set(CMAKE_FIND_ROOT_PATH /usr/${GOST89_TRIPLET} ${GOST89_TARGET_LIBS})
set(CMAKE_LIBRARY_ARCHITECTURE ${GOST89_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian's multiarch headers (gpg-error.h sits in include/<triplet>).
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${GOST89_TARGET_LIBS}/usr/include/${GOST89_TRIPLET}
                                           ${GOST89_TARGET_LIBS}/usr/include)
# libgcrypt's own dependency, libgpg-error, lies in lib/<triplet>.
string(REPLACE ";" ":" GOST89_TARGET_PATH "${GOST89_TARGET_LIBDIRS}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-rpath-link,${GOST89_TARGET_PATH}")

# pkg-config reads the target's .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} ${GOST89_TARGET_LIBS}/usr/lib/${GOST89_TRIPLET}/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${GOST89_TARGET_LIBS})

# The emulated programs take the target's C library from the cross
# compiler's packages (-L), the test libraries from their directories, and
# the code page converters of iconv (the tests' code page 866 texts) from
# the target's libc6 package, which the cross C library lacks.
# The program alone builds without qemu (tests/CMakeLists.txt asks for it).
find_program(GOST89_QEMU_PROGRAM ${GOST89_QEMU})
if(GOST89_QEMU_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${GOST89_QEMU_PROGRAM} -L /usr/${GOST89_TRIPLET} -E LD_LIBRARY_PATH=${GOST89_TARGET_PATH} -E
      GCONV_PATH=${GOST89_TARGET_LIBS}/usr/lib/${GOST89_TRIPLET}/gconv)
endif()
