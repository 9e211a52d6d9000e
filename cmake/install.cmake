# Install rules and the Debian package. The layout under the prefix:
#   bin/gost89
#   share/man/man1/gost89.1.gz    English manual page (the default)
#   share/man/ru/man1/gost89.1.gz Russian manual page
#   share/gost89/tables/*.bin     the published substitution tables
#   share/doc/gost89/             README, README.ru, tables/README, the guide
#                                 to other GOST software (docs/INTEROP,
#                                 docs/INTEROP.ru), docs/SECURITY and
#                                 docs/DIFFERENCES(.ru), where
#                                 the READMEs link them, and the licence and
#                                 history in Debian's forms (copyright,
#                                 changelog.gz)
# Everything is in the component "gost89", the only one the package takes,
# so that nothing of the tests, benchmarks or fuzz targets can slip in.
include(GNUInstallDirs)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS gost89 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT gost89)
# A stripped install (cpack, cmake --install --strip) drops the compiler's
# notes too, as dh_strip does: lintian counts them unneeded sections.
install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:gost89>\"
    COMMAND_ERROR_IS_FATAL ANY)
endif()" COMPONENT gost89)

# The manual pages go in compressed, as Debian's policy asks (man reads them
# either way); without gzip they go in as they are.
find_program(GOST89_GZIP gzip)
set(GOST89_MAN_PAGES)
foreach(GOST89_LANG en ru)
  if(GOST89_LANG STREQUAL en)
    set(GOST89_MAN_SOURCE ${PROJECT_SOURCE_DIR}/docs/gost89.en.1)
    set(GOST89_MAN_DIR ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    set(GOST89_MAN_SOURCE ${PROJECT_SOURCE_DIR}/docs/gost89.1)
    set(GOST89_MAN_DIR ${CMAKE_INSTALL_MANDIR}/ru/man1)
  endif()
  if(GOST89_GZIP)
    set(GOST89_MAN_PAGE ${CMAKE_BINARY_DIR}/man/${GOST89_LANG}/gost89.1)
    add_custom_command(OUTPUT ${GOST89_MAN_PAGE}.gz
                       COMMAND ${CMAKE_COMMAND} -E copy ${GOST89_MAN_SOURCE} ${GOST89_MAN_PAGE}
                       COMMAND ${GOST89_GZIP} -9nf ${GOST89_MAN_PAGE}
                       DEPENDS ${GOST89_MAN_SOURCE} VERBATIM)
    list(APPEND GOST89_MAN_PAGES ${GOST89_MAN_PAGE}.gz)
    install(FILES ${GOST89_MAN_PAGE}.gz DESTINATION ${GOST89_MAN_DIR} COMPONENT gost89)
  else()
    install(FILES ${GOST89_MAN_SOURCE} DESTINATION ${GOST89_MAN_DIR} RENAME gost89.1
            COMPONENT gost89)
  endif()
endforeach()
add_custom_target(gost89-man ALL DEPENDS ${GOST89_MAN_PAGES})

file(GLOB GOST89_TABLE_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tables/*.bin)
install(FILES ${GOST89_TABLE_FILES}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/gost89/tables COMPONENT gost89)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/README.ru.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT gost89)
install(FILES ${PROJECT_SOURCE_DIR}/tables/README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/tables COMPONENT gost89)
install(FILES ${PROJECT_SOURCE_DIR}/docs/INTEROP.md ${PROJECT_SOURCE_DIR}/docs/INTEROP.ru.md
              ${PROJECT_SOURCE_DIR}/docs/SECURITY.md
              ${PROJECT_SOURCE_DIR}/docs/DIFFERENCES.md ${PROJECT_SOURCE_DIR}/docs/DIFFERENCES.ru.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs COMPONENT gost89)

set(GOST89_MAINTAINER "gost89 developers <gost89@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

# The licence in Debian's machine-readable form, its text taken from LICENSE
# (the part after the copyright line, each line indented, blank lines as
# " .").
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE GOST89_LICENSE_TEXT)
string(FIND "${GOST89_LICENSE_TEXT}" "Permission is hereby granted" GOST89_LICENSE_START)
string(SUBSTRING "${GOST89_LICENSE_TEXT}" ${GOST89_LICENSE_START} -1 GOST89_LICENSE_TEXT)
string(STRIP "${GOST89_LICENSE_TEXT}" GOST89_LICENSE_TEXT)
string(REPLACE "\n\n" "\n.\n" GOST89_LICENSE_TEXT "${GOST89_LICENSE_TEXT}")
string(REPLACE "\n" "\n " GOST89_LICENSE_TEXT " ${GOST89_LICENSE_TEXT}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${CMAKE_BINARY_DIR}/doc/copyright
               @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/doc/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT gost89)

# The history in Debian's changelog form, compressed as the manual pages are.
if(GOST89_GZIP)
  set(GOST89_CHANGELOG ${CMAKE_BINARY_DIR}/doc/changelog)
  add_custom_command(OUTPUT ${GOST89_CHANGELOG}.gz
                     COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/changelog
                             ${GOST89_CHANGELOG}
                     COMMAND ${GOST89_GZIP} -9nf ${GOST89_CHANGELOG}
                     DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog VERBATIM)
  add_custom_target(gost89-changelog ALL DEPENDS ${GOST89_CHANGELOG}.gz)
  install(FILES ${GOST89_CHANGELOG}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT gost89)
else()
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/changelog DESTINATION ${CMAKE_INSTALL_DOCDIR}
          COMPONENT gost89)
endif()

# lintian's overrides, each with its reason, in the .deb alone.
set(CPACK_CUSTOM_INSTALL_VARIABLES GOST89_DEB=ON)
install(CODE "if(GOST89_DEB)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/lintian/overrides\"
    TYPE FILE RENAME gost89 FILES \"${PROJECT_SOURCE_DIR}/packaging/lintian-overrides\")
endif()" COMPONENT gost89)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME gost89)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "gost89 developers")
set(CPACK_PACKAGE_CONTACT ${GOST89_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "encrypt and decrypt files with GOST 28147-89")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "gost89 encrypts and decrypts files with the Soviet and Russian block cipher\n"
    "GOST 28147-89 in the standard's three modes: simple replacement (ECB),\n"
    "gamma (counter mode) and gamma with feedback (CFB), and prints the\n"
    "standard's imitation insert (a 64-bit MAC). The output has exactly the\n"
    "length of the input and no header. The command line takes Cyrillic\n"
    "switches and the console text is Russian in code page 866, as in the\n"
    "original DOS/Windows tool. The eight published substitution tables are\n"
    "included.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};gost89;/")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${GOST89_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
