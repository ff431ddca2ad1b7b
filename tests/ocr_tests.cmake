# The hidden text layer: the writer against known bytes and the real
# djvused; the OCR reader on pages drawn with a real font.
twoply_add_test(djvu_text_test djvu_text_test.cpp)
target_link_libraries(djvu_text_test PRIVATE twoply_hidden_text_support)

if(NOT TWOPLY_OCR)
  return()
endif()

twoply_add_test(ocr_test ocr_test.cpp)
target_link_libraries(ocr_test PRIVATE twoply_book twoply_ocr_checks)

# twoply-book --ocr end to end with the real DjVu tools, and the page's OCR
# step on its own.
twoply_add_test(book_ocr_test book_ocr_test.cpp)
target_link_libraries(book_ocr_test PRIVATE twoply_book
                                            twoply_ocr_checks)
add_dependencies(book_ocr_test twoply-book)
