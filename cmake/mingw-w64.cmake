# Cross build of a stand-alone gost89.exe for 64-bit Windows with mingw-w64
# (Debian package g++-mingw-w64-x86-64). The POSIX-thread variant of the
# compiler keeps std::thread available; the binary is linked fully static, so
# that no libgcc, libstdc++ or winpthread DLL has to travel with it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(GOST89_MINGW x86_64-w64-mingw32)
find_program(CMAKE_CXX_COMPILER NAMES ${GOST89_MINGW}-g++-posix ${GOST89_MINGW}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${GOST89_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${GOST89_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# GCC on Win64 cannot align the stack to 32 bytes (GCC bug 54412), so an AVX
# value spilled to the stack may sit on a 16-byte boundary. With this option
# the assembler encodes every aligned vector move as an unaligned one, which
# is as fast on aligned data and never faults. Without it the AVX2 kernel
# could fault at run time, so an assembler that lacks it stops the build.
if(NOT GOST89_UNALIGNED_VECTOR_MOVE)
  execute_process(
    COMMAND ${CMAKE_CXX_COMPILER} -x c++ -c -Wa,-muse-unaligned-vector-move -o /dev/null /dev/null
    RESULT_VARIABLE GOST89_UNALIGNED_RESULT OUTPUT_QUIET ERROR_QUIET)
  if(NOT GOST89_UNALIGNED_RESULT EQUAL 0)
    message(FATAL_ERROR
      "The assembler of ${CMAKE_CXX_COMPILER} lacks -muse-unaligned-vector-move "
      "(GNU binutils 2.38 or later has it). Without it the AVX2 kernel of gost89.exe may "
      "fault on a stack value that Win64 leaves 16-byte aligned; install a newer "
      "binutils-mingw-w64-x86-64.")
  endif()
  set(GOST89_UNALIGNED_VECTOR_MOVE ON CACHE INTERNAL "")
endif()
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
