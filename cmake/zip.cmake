# Install rules and the zip of the Windows build (cpack -G ZIP in the build
# directory: gost89-<version>-win64.zip). Everything sits in one folder,
# gost89-<version>-win64:
#   gost89.exe
#   tables/*.bin, tables/README.md   the published substitution tables
#   README.md, README.ru.md, LICENSE
#   docs/WINDOWS.md, WINDOWS.ru.md   the Windows page
#   docs/SECURITY.md                 what the tool protects
#   docs/INTEROP.md, INTEROP.ru.md   the guide to other GOST software
#   docs/DIFFERENCES.md, .ru.md      the differences from the original tool
#   gost89.en.html, gost89.ru.html   the manual pages, made with groff
# Everything is in the component "gost89", the only one the zip takes, so
# that the test helpers stay out.
install(TARGETS gost89 RUNTIME DESTINATION . COMPONENT gost89)

file(GLOB GOST89_TABLE_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tables/*.bin)
install(FILES ${GOST89_TABLE_FILES} ${PROJECT_SOURCE_DIR}/tables/README.md DESTINATION tables
        COMPONENT gost89)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/README.ru.md
              ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . COMPONENT gost89)
# In docs/ as in the source tree, where the READMEs' links find them.
install(FILES ${PROJECT_SOURCE_DIR}/docs/WINDOWS.md ${PROJECT_SOURCE_DIR}/docs/WINDOWS.ru.md
              ${PROJECT_SOURCE_DIR}/docs/SECURITY.md ${PROJECT_SOURCE_DIR}/docs/INTEROP.md
              ${PROJECT_SOURCE_DIR}/docs/INTEROP.ru.md
              ${PROJECT_SOURCE_DIR}/docs/DIFFERENCES.md ${PROJECT_SOURCE_DIR}/docs/DIFFERENCES.ru.md
        DESTINATION docs COMPONENT gost89)

# The pages are UTF-8 (their first line says so): -k reads them through
# preconv, and grohtml writes every letter outside ASCII as a character
# reference, so the pages' charset (US-ASCII) holds. groff-base alone has
# no HTML device; without it the zip goes without the pages.
find_program(GOST89_GROFF groff)
if(GOST89_GROFF)
  execute_process(COMMAND ${GOST89_GROFF} -Thtml -Z INPUT_FILE /dev/null
                  RESULT_VARIABLE GOST89_GROFF_HTML OUTPUT_QUIET ERROR_QUIET)
endif()
if(GOST89_GROFF AND GOST89_GROFF_HTML EQUAL 0)
  set(GOST89_HTML_PAGES)
  foreach(GOST89_LANG en ru)
    if(GOST89_LANG STREQUAL en)
      set(GOST89_MAN_SOURCE ${PROJECT_SOURCE_DIR}/docs/gost89.en.1)
    else()
      set(GOST89_MAN_SOURCE ${PROJECT_SOURCE_DIR}/docs/gost89.1)
    endif()
    set(GOST89_HTML ${CMAKE_BINARY_DIR}/man/gost89.${GOST89_LANG}.html)
    # grohtml's image pass runs troff for PostScript, which has no Cyrillic
    # glyphs and says so (-Wchar); the pages have no images to make. Their
    # creation date is the last commit's (cmake/reproducible.cmake).
    add_custom_command(OUTPUT ${GOST89_HTML}
                       COMMAND ${GOST89_DATED} ${GOST89_GROFF} -k -mandoc -Thtml -Wchar
                               ${GOST89_MAN_SOURCE} > ${GOST89_HTML}
                       WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/man
                       DEPENDS ${GOST89_MAN_SOURCE} VERBATIM)
    list(APPEND GOST89_HTML_PAGES ${GOST89_HTML})
  endforeach()
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/man)
  add_custom_target(gost89-html ALL DEPENDS ${GOST89_HTML_PAGES})
  install(FILES ${GOST89_HTML_PAGES} DESTINATION . COMPONENT gost89)
else()
  message(WARNING "groff with its HTML device (Debian package groff) not found: "
                  "the zip goes without the manual pages")
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME gost89)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "gost89 developers")
set(CPACK_PACKAGE_FILE_NAME gost89-${PROJECT_VERSION}-win64)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};gost89;/")
# The release exe comes stripped from the linker; strip would stamp the time
# into it.
set(CPACK_STRIP_FILES OFF)
include(CPack)
