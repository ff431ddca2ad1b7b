# The hidden text layer: the writer against known bytes and the real
# djvused; the OCR reader on pages drawn with a real font.
twoply_add_test(djvu_text_test djvu_text_test.cpp)
target_link_libraries(djvu_text_test PRIVATE twoply_djvu_text)

if(NOT TWOPLY_OCR)
  return()
endif()

# Pages of prose drawn with DejaVu Sans (Debian's fonts-dejavu-core) through
# FreeType (libfreetype-dev), each word's box kept.
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
find_file(TWOPLY_TEST_FONT DejaVuSans.ttf
  HINTS /usr/share/fonts/truetype/dejavu
  DOC "DejaVu Sans, the font of the OCR test pages")
if(NOT TWOPLY_TEST_FONT)
  message(FATAL_ERROR "The OCR tests need DejaVuSans.ttf "
                      "(apt-get install fonts-dejavu-core)")
endif()
add_library(twoply_text_pages STATIC support/text_page.cpp)
target_include_directories(twoply_text_pages PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(twoply_text_pages PUBLIC freeimage PRIVATE PkgConfig::FREETYPE)
target_compile_definitions(twoply_text_pages PRIVATE
  TWOPLY_TEST_FONT="${TWOPLY_TEST_FONT}")

twoply_add_test(ocr_test ocr_test.cpp)
target_link_libraries(ocr_test PRIVATE twoply_ocr twoply_text_pages
                                       PkgConfig::TESSERACT)

# twoply-book --ocr end to end with the real DjVu tools, and the page's OCR
# step on its own.
twoply_add_test(book_ocr_test book_ocr_test.cpp)
target_link_libraries(book_ocr_test PRIVATE twoply_book_core twoply_text_pages
                                            PkgConfig::TESSERACT)
add_dependencies(book_ocr_test twoply-book)
target_compile_definitions(book_ocr_test PRIVATE
  TWOPLY_BOOK_BINARY="$<TARGET_FILE:twoply-book>")
