# Run by cpack between staging the files and packing them: every staged file
# and folder takes the date of the last commit (cmake/reproducible.cmake),
# so the archive holds no date of the build, and SOURCE_DATE_EPOCH is set
# for the package's own dates (the .deb's members and control files).
set(ENV{SOURCE_DATE_EPOCH} ${CPACK_GOST89_SOURCE_DATE_EPOCH})
# The zip keeps local times: those of UTC, whatever the zone of the build.
set(ENV{TZ} UTC)
file(GLOB_RECURSE GOST89_STAGED LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
if(GOST89_STAGED)
  execute_process(COMMAND touch -h -d @${CPACK_GOST89_SOURCE_DATE_EPOCH} ${GOST89_STAGED}
                  COMMAND_ERROR_IS_FATAL ANY)
endif()
