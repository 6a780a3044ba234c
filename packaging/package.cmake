# The Debian package (`cpack -G DEB` in a build with -DPLINTAGO_PACKAGE=ON):
# the program, its manual page, the copyright and the changelog where Debian
# policy has them, the dependencies as dpkg-shlibdeps finds them.
set(PLINTAGO_MAINTAINER "the plintago developers <plintago@example.org>"
    CACHE STRING "The Maintainer field of the Debian package")
# The page and the changelog compressed the most, with no name or time
# stamp, so that the same file gives the same bytes.
find_program(GZIP gzip REQUIRED)
set(pkgdir ${CMAKE_BINARY_DIR}/packaging)
configure_file(${manpage} ${pkgdir}/plintago.1 COPYONLY)
configure_file(packaging/changelog.in ${pkgdir}/changelog @ONLY)
foreach(doc plintago.1 changelog)
  add_custom_command(OUTPUT ${pkgdir}/${doc}.gz DEPENDS ${pkgdir}/${doc}
    COMMAND ${GZIP} -9nc ${pkgdir}/${doc} > ${pkgdir}/${doc}.gz)
endforeach()
add_custom_target(packagedocs ALL DEPENDS ${pkgdir}/plintago.1.gz ${pkgdir}/changelog.gz)
install(FILES ${pkgdir}/plintago.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/copyright ${pkgdir}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reorder the file areas and mail areas of a BBS host")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A full-screen terminal program with which the sysop of a BBS changes the
order of the host's file areas (FAREAS.DAT) and mail areas (MAREAS.DAT) in
the directory named by CONCORD. A save keeps the list as loaded in
FAREAS.BAK or MAREAS.BAK and writes the same records in the new order.")
set(CPACK_PACKAGE_CONTACT "${PLINTAGO_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
include(CPack)
