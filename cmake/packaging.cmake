# Installation and the Debian package.
#
#   cmake --install build --prefix P   puts P/bin/twoply, P/bin/twoply-book,
#                                      P/share/man/man1/twoply.1.gz,
#                                      P/share/man/man1/twoply-book.1.gz and
#                                      P/share/doc/twoply/examples/
#                                      (twoply-book-slurm, outline.txt)
#   (cd build && cpack -G DEB)         makes twoply_<version>_<arch>.deb
#
# The package version is the project's VERSION in the top CMakeLists.txt.

include(GNUInstallDirs)

# Installing and packaging take what the build made and never build
# themselves: the package test runs beside the other tests, and a rebuild
# there would relink programs while they run.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

install(TARGETS twoply twoply-book RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# An outline file to start a book's bookmarks from (twoply-book --outline).
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/examples/outline.txt
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The Slurm job script that twoply-book(1) points to, run as it is by the
# tests: an array job of parts and their dependent join.
install(PROGRAMS examples/twoply-book-slurm
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/twoply/examples)

# Manual pages are installed compressed, as Debian wants them; man reads
# them either way.  -n leaves the name and time out, so the same page always
# compresses to the same bytes.
find_program(GZIP_EXECUTABLE gzip)
set(TWOPLY_COMPRESSED_MANUALS)
foreach(page twoply.1 twoply-book.1)
  set(source ${CMAKE_CURRENT_SOURCE_DIR}/man/${page})
  set(copy ${CMAKE_CURRENT_BINARY_DIR}/man/${page})
  if(GZIP_EXECUTABLE)
    add_custom_command(
      OUTPUT ${copy}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
      COMMAND ${GZIP_EXECUTABLE} -9 -n -f ${copy}
      DEPENDS ${source}
      COMMENT "Compressing the manual page ${page}"
      VERBATIM)
    list(APPEND TWOPLY_COMPRESSED_MANUALS ${copy}.gz)
    install(FILES ${copy}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    install(FILES ${source} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()
if(TWOPLY_COMPRESSED_MANUALS)
  add_custom_target(twoply_manual ALL DEPENDS ${TWOPLY_COMPRESSED_MANUALS})
endif()

set(TWOPLY_MAINTAINER "twoply developers <twoply@example.org>" CACHE STRING
    "Maintainer named in the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME twoply)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TWOPLY_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "turn foreground and background images into two-layer DjVu pages and books")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "twoply loads a foreground image (bitonal, gray or colour text and line\n"
  "art) and a background image with FreeImage, writes both into one\n"
  "separated file, output.sep, and hands it over to the DjVu encoder\n"
  "csepdjvu, which writes demo.djvu.\n"
  "twoply-book does the same for whole books on every core: folders (or a\n"
  "list) of foreground and background pages become one bundled multi-page\n"
  "DjVu document, joined with djvm.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)

# twoply-book cannot work without csepdjvu and djvm, so djvulibre-bin is a
# dependency, not a recommendation.  dpkg-shlibdeps (from dpkg-dev) adds
# the library packages, FreeImage's among them, from the binaries
# themselves; CPack also needs file(1) for it.  Without them FreeImage's
# package is named by hand (it brings libtiff along).
find_program(TWOPLY_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(TWOPLY_FILE_COMMAND file)
if(TWOPLY_DPKG_SHLIBDEPS AND TWOPLY_FILE_COMMAND)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "djvulibre-bin")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libfreeimage3, djvulibre-bin")
  if(TWOPLY_OCR)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libtesseract5")
  endif()
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libxxhash0")
  if(TWOPLY_LOSSY)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS
           ", libminidjvu0, liblept5, libdjvulibre21")
  endif()
endif()
# twoply-book --ocr eng needs the English data; other languages are the
# user's to add.
if(TWOPLY_OCR)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "tesseract-ocr-eng")
endif()

include(CPack)
