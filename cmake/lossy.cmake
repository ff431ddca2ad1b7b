# Whether twoply-book can share shapes across pages (--lossy): TWOPLY_LOSSY
# is on by default wherever libminidjvu, Leptonica and DjVuLibre's decoding
# library are found (Debian's libminidjvu-dev, libleptonica-dev and
# libdjvulibre-dev): the shapes are classified with Leptonica, shared
# through libminidjvu, and every page is decoded back before it is kept.
# book/CMakeLists.txt adds the stage when they are; a build without it
# refuses --lossy.

find_path(MINIDJVU_INCLUDE_DIR minidjvu/minidjvu.h)
find_library(MINIDJVU_LIBRARY minidjvu)
find_package(PkgConfig)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(DDJVUAPI IMPORTED_TARGET ddjvuapi)
  pkg_check_modules(LEPTONICA IMPORTED_TARGET lept)
endif()
if(MINIDJVU_INCLUDE_DIR AND MINIDJVU_LIBRARY AND DDJVUAPI_FOUND AND
   LEPTONICA_FOUND)
  set(TWOPLY_MINIDJVU_FOUND ON)
else()
  set(TWOPLY_MINIDJVU_FOUND OFF)
endif()
option(TWOPLY_LOSSY
       "Build twoply-book --lossy, shapes shared across pages (needs libminidjvu, Leptonica and libdjvulibre)"
       ${TWOPLY_MINIDJVU_FOUND})

if(TWOPLY_LOSSY AND NOT TWOPLY_MINIDJVU_FOUND)
  message(FATAL_ERROR "TWOPLY_LOSSY needs libminidjvu, Leptonica and "
                      "DjVuLibre's decoding library (apt-get install "
                      "libminidjvu-dev libleptonica-dev libdjvulibre-dev)")
endif()
