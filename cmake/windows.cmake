# What only the Windows build has: the resources of gost89.exe (its
# application manifest and version) and the helper programs of the
# Windows-only tests.
if(NOT WIN32)
  return()
endif()

enable_language(RC)

set(GOST89_VERSION_QUAD ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
string(REPLACE "." "," GOST89_VERSION_COMMAS ${GOST89_VERSION_QUAD})
set(GOST89_MANIFEST ${CMAKE_BINARY_DIR}/windows/gost89.exe.manifest)
configure_file(windows/gost89.exe.manifest.in ${GOST89_MANIFEST} @ONLY)
configure_file(windows/gost89.rc.in ${CMAKE_BINARY_DIR}/windows/gost89.rc @ONLY)
target_sources(gost89 PRIVATE ${CMAKE_BINARY_DIR}/windows/gost89.rc)
set_source_files_properties(${CMAKE_BINARY_DIR}/windows/gost89.rc PROPERTIES
                            OBJECT_DEPENDS ${GOST89_MANIFEST})

# The helper programs of the Windows-only tests, run under Wine beside
# gost89.exe: winhold holds a file open, winline starts a program with an
# exact command line, winlong runs the long-name conversion with the
# system's own full paths, winfault runs gost89 with faults of the system
# injected through the layer's table of calls.
foreach(helper winhold winline winlong winfault)
  add_executable(${helper} tests/${helper}.cpp)
endforeach()
foreach(helper winhold winline winlong)
  if(MINGW)
    target_link_options(${helper} PRIVATE -municode)
  endif()
endforeach()
target_link_libraries(winlong PRIVATE gost89core)
target_link_libraries(winfault PRIVATE gost89core)
