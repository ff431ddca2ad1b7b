# Whether twoply-book can share shapes across pages (--lossy): TWOPLY_LOSSY
# is on by default wherever libminidjvu is found (Debian's libminidjvu-dev).
# book/CMakeLists.txt adds the classifier when it is; a build without it
# refuses --lossy.

find_path(MINIDJVU_INCLUDE_DIR minidjvu/minidjvu.h)
find_library(MINIDJVU_LIBRARY minidjvu)
if(MINIDJVU_INCLUDE_DIR AND MINIDJVU_LIBRARY)
  set(TWOPLY_MINIDJVU_FOUND ON)
else()
  set(TWOPLY_MINIDJVU_FOUND OFF)
endif()
option(TWOPLY_LOSSY
       "Build twoply-book --lossy, shapes shared across pages (needs libminidjvu)"
       ${TWOPLY_MINIDJVU_FOUND})

if(TWOPLY_LOSSY AND NOT TWOPLY_MINIDJVU_FOUND)
  message(FATAL_ERROR "TWOPLY_LOSSY needs libminidjvu "
                      "(apt-get install libminidjvu-dev)")
endif()
