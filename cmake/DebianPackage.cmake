# The Debian package: `cpack -G DEB` in a build folder (or `scripts/tilvorn package`) makes
# tilvorn_VERSION-1_ARCH.deb of what `cmake --install` installs, with the libraries it links
# found by dpkg-shlibdeps and the programs it starts at run time named beside them. lintian
# reads it without an error (tests/package).

set(TILVORN_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/tilvorn)

# Debian's copyright file and its changelog, compressed as its tools compress (no name, no time).
install(FILES ${PROJECT_SOURCE_DIR}/data/debian/copyright DESTINATION ${TILVORN_DOC_DIR})
set(debian_changelog ${CMAKE_BINARY_DIR}/package/changelog.Debian.gz)
add_custom_command(
  OUTPUT ${debian_changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/package
  COMMAND ${GZIP_PROGRAM} -9n -c ${PROJECT_SOURCE_DIR}/data/debian/changelog > ${debian_changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/data/debian/changelog
  VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${debian_changelog})
install(FILES ${debian_changelog} DESTINATION ${TILVORN_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tilvorn)
set(CPACK_PACKAGE_VENDOR "The Tilvorn developers")
set(CPACK_PACKAGE_CONTACT "The Tilvorn developers <developers@tilvorn.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turn one picture into a poster of many printer sheets")
set(CPACK_PACKAGE_DESCRIPTION
    "Tilvorn enlarges a picture, a scan or a document page to poster size
and cuts it into printer sheets with margins and overlaps for gluing. It
shows the cut on a preview, prints the chosen sheets one job per sheet or
saves them as JPEG files or one PDF file. It reads BMP, JPEG, TIFF, PNG,
Targa, PCX, SGI, Photoshop, Paint Shop Pro, PPM, HEIF and more, and brings
in pictures from SANE scanners and the clipboard. tilvorn-cli does the same
work without a window.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tilvorn.org/")
# The libraries the programs link, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What is loaded or started at run time rather than linked: Qt's image plug-ins and its own
# dialog translations, the desktop's browser for the guide, LibreOffice for office documents,
# a print system, scanner tools.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-image-formats-plugins, qt6-translations-l10n, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS
    "libreoffice-writer-nogui | libreoffice-writer, libreoffice-calc-nogui | libreoffice-calc, cups, sane-utils")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
