# The hidden text layer: the writer against known bytes and the real
# djvused; the OCR reader on pages drawn with a real font.
twoply_add_test(djvu_text_test djvu_text_test.cpp)
target_link_libraries(djvu_text_test PRIVATE twoply_djvu_text)
