# The Debian package: `cpack -G DEB` in a build configured with
# -DPLINTAGO_PACKAGE=ON gives plintago_<version>_<arch>.deb with the
# program in /usr/bin, its manual page compressed, and the copyright and
# changelog in /usr/share/doc/plintago, as Debian policy has them. The
# dependencies come from dpkg-shlibdeps (package dpkg-dev).

set(PLINTAGO_MAINTAINER "the plintago developers <plintago@example.org>"
    CACHE STRING "The Maintainer field of the Debian package")

# The manual page and the changelog compressed as Debian wants them: the
# most, and without a name or time stamp in the header, so that the same
# file gives the same bytes.
find_program(GZIP gzip REQUIRED)
set(pkgdir ${CMAKE_BINARY_DIR}/packaging)
configure_file(packaging/changelog.in ${pkgdir}/changelog @ONLY)
add_custom_command(OUTPUT ${pkgdir}/plintago.1.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${manpage} ${pkgdir}/plintago.1
  COMMAND ${GZIP} -9nf ${pkgdir}/plintago.1
  DEPENDS ${manpage} VERBATIM)
add_custom_command(OUTPUT ${pkgdir}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${pkgdir}/changelog ${pkgdir}/changelog.copy
  COMMAND ${GZIP} -9nf ${pkgdir}/changelog.copy
  COMMAND ${CMAKE_COMMAND} -E rename ${pkgdir}/changelog.copy.gz ${pkgdir}/changelog.gz
  DEPENDS ${pkgdir}/changelog VERBATIM)
add_custom_target(packagedocs ALL DEPENDS ${pkgdir}/plintago.1.gz ${pkgdir}/changelog.gz)

install(FILES ${pkgdir}/plintago.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/copyright ${pkgdir}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME plintago)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reorder the file areas and mail areas of a BBS host")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A full-screen terminal program with which the sysop of a BBS changes the
order of the host's file areas (FAREAS.DAT) and mail areas (MAREAS.DAT) in
the directory named by CONCORD. A save keeps the list as loaded in
FAREAS.BAK or MAREAS.BAK and writes the same records in the new order.")
set(CPACK_PACKAGE_CONTACT "${PLINTAGO_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PLINTAGO_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
