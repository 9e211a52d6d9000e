# The packages (the .deb, the zip) are the same bytes from every clone of
# one commit, wherever it lies: every date in them is the last commit's
# time (SOURCE_DATE_EPOCH, unless the environment gives one), which the
# HTML pages' creation date and the archives' file dates take. Included
# before cmake/install.cmake and cmake/zip.cmake, which include CPack.
set(GOST89_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
if(GOST89_SOURCE_DATE_EPOCH STREQUAL "")
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE GOST89_SOURCE_DATE_EPOCH
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    # A new commit configures again, so that the date follows it.
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --path-format=absolute
                            --git-path logs/HEAD
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE GOST89_GIT_LOG OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET)
    if(EXISTS "${GOST89_GIT_LOG}")
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${GOST89_GIT_LOG})
    endif()
  endif()
endif()
# GOST89_DATED goes before a command that dates what it makes by
# SOURCE_DATE_EPOCH (groff).
set(GOST89_DATED)
if(NOT GOST89_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(WARNING "no date of the last commit (not a git clone, and SOURCE_DATE_EPOCH unset): "
                  "the packages carry the time they are made")
  return()
endif()
set(GOST89_DATED ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${GOST89_SOURCE_DATE_EPOCH})

# Once cpack has staged the files, cmake/staged_dates.cmake gives them that
# date and sets SOURCE_DATE_EPOCH, which the .deb's own dates follow.
set(CPACK_GOST89_SOURCE_DATE_EPOCH ${GOST89_SOURCE_DATE_EPOCH})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/staged_dates.cmake)
