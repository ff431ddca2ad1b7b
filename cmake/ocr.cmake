# The hidden text layer of twoply-book: the text structure writer.

add_library(twoply_djvu_text STATIC book/djvu_text.cpp)
target_include_directories(twoply_djvu_text PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
