# What only the Windows build has: the helper that runs the long-name
# conversion with the system's own full paths under Wine.
if(NOT WIN32)
  return()
endif()

add_executable(winlong tests/winlong.cpp)
target_link_libraries(winlong PRIVATE gost89core)
if(MINGW)
  target_link_options(winlong PRIVATE -municode)
endif()
