# The Debian package (`cpack -G DEB` in a build with -DPLINTAGO_PACKAGE=ON):
# the program, and its page, copyright and changelog where Debian policy has
# them, compressed with no name or time stamp so that the same file gives
# the same bytes; the dependencies as dpkg-shlibdeps finds them.
set(PLINTAGO_MAINTAINER "the plintago developers <plintago@example.org>"
    CACHE STRING "The Maintainer field of the Debian package")
set(pkgdir ${CMAKE_BINARY_DIR}/packaging)
configure_file(packaging/changelog.in ${pkgdir}/changelog @ONLY)
execute_process(COMMAND gzip -9nc ${manpage} OUTPUT_FILE ${pkgdir}/plintago.1.gz COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND gzip -9nc ${pkgdir}/changelog OUTPUT_FILE ${pkgdir}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${pkgdir}/plintago.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/copyright ${pkgdir}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reorder the file areas and mail areas of a BBS host")
configure_file(packaging/description ${pkgdir}/description COPYONLY)
file(READ ${pkgdir}/description description)
string(STRIP "${description}" CPACK_DEBIAN_PACKAGE_DESCRIPTION)
set(CPACK_PACKAGE_CONTACT "${PLINTAGO_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
include(CPack)
