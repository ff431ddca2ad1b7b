# Installation and the Debian package.
#
#   cmake --install build --prefix P   puts P/bin/twoply and
#                                      P/share/man/man1/twoply.1.gz
#   (cd build && cpack -G DEB)         makes twoply_<version>_<arch>.deb
#
# The package version is the project's VERSION in the top CMakeLists.txt.

include(GNUInstallDirs)

# Installing and packaging take what the build made and never build
# themselves: the package test runs beside the other tests, and a rebuild
# there would relink programs while they run.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

install(TARGETS twoply RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages are installed compressed, as Debian wants them; man reads
# them either way.  -n leaves the name and time out, so the same page always
# compresses to the same bytes.
set(TWOPLY_MANUAL_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/man/twoply.1)
set(TWOPLY_MANUAL_COPY ${CMAKE_CURRENT_BINARY_DIR}/man/twoply.1)
find_program(GZIP_EXECUTABLE gzip)
if(GZIP_EXECUTABLE)
  add_custom_command(
    OUTPUT ${TWOPLY_MANUAL_COPY}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${TWOPLY_MANUAL_SOURCE} ${TWOPLY_MANUAL_COPY}
    COMMAND ${GZIP_EXECUTABLE} -9 -n -f ${TWOPLY_MANUAL_COPY}
    DEPENDS ${TWOPLY_MANUAL_SOURCE}
    COMMENT "Compressing the manual page"
    VERBATIM)
  add_custom_target(twoply_manual ALL DEPENDS ${TWOPLY_MANUAL_COPY}.gz)
  install(FILES ${TWOPLY_MANUAL_COPY}.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  install(FILES ${TWOPLY_MANUAL_SOURCE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(TWOPLY_MAINTAINER "twoply developers <twoply@example.org>" CACHE STRING
    "Maintainer named in the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME twoply)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TWOPLY_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "turn a foreground and a background image into a two-layer DjVu page")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "twoply loads a foreground image (bitonal, gray or colour text and line\n"
  "art) and a background image with FreeImage, writes both into one\n"
  "separated file, output.sep, and hands it over to the DjVu encoder\n"
  "csepdjvu, which writes demo.djvu.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS djvulibre-bin)

# dpkg-shlibdeps (from dpkg-dev) computes the library packages, FreeImage's
# among them, from the binary itself; CPack also needs file(1) for it.
# Without them FreeImage's package is named by hand (it brings libtiff along).
find_program(TWOPLY_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(TWOPLY_FILE_COMMAND file)
if(TWOPLY_DPKG_SHLIBDEPS AND TWOPLY_FILE_COMMAND)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libfreeimage3")
endif()

include(CPack)
