# twoply-book --lossy: the masks of a book re-encoded with shapes shared
# across pages, through libminidjvu (Debian's libminidjvu-dev), built when
# TWOPLY_LOSSY is on (the default wherever the library is found).  The
# chunk reading and the stage that runs the blocks are always built; a
# build without the library refuses --lossy.

target_sources(twoply_book_core PRIVATE book/djvu_chunks.cpp
                                        book/shared_shapes.cpp)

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

if(TWOPLY_LOSSY)
  if(NOT TWOPLY_MINIDJVU_FOUND)
    message(FATAL_ERROR "TWOPLY_LOSSY needs libminidjvu "
                        "(apt-get install libminidjvu-dev)")
  endif()
  add_library(twoply_shape_classes STATIC book/shape_classes.cpp)
  target_include_directories(twoply_shape_classes
    PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}
    PRIVATE ${MINIDJVU_INCLUDE_DIR})
  target_link_libraries(twoply_shape_classes PRIVATE ${MINIDJVU_LIBRARY})
  target_compile_definitions(twoply_shape_classes PUBLIC TWOPLY_LOSSY=1)
  target_link_libraries(twoply_book_core PUBLIC twoply_shape_classes)
endif()
