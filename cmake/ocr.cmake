# The hidden text layer of twoply-book: the text structure writer, always
# built, and the OCR reader over the Tesseract library, built when
# TWOPLY_OCR is on (the default wherever Tesseract and Leptonica are found:
# Debian's libtesseract-dev and libleptonica-dev).

add_library(twoply_djvu_text STATIC book/djvu_text.cpp)
target_include_directories(twoply_djvu_text PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})

# twoply-book's OCR step: refuses --ocr when built without the engine.
target_sources(twoply_book_core PRIVATE book/page_text.cpp)
target_link_libraries(twoply_book_core PUBLIC twoply_djvu_text)

find_package(PkgConfig)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(TESSERACT IMPORTED_TARGET tesseract lept)
endif()
option(TWOPLY_OCR "Build the OCR text layer of twoply-book (needs Tesseract)"
       ${TESSERACT_FOUND})

if(TWOPLY_OCR)
  if(NOT TESSERACT_FOUND)
    message(FATAL_ERROR "TWOPLY_OCR needs Tesseract and Leptonica "
                        "(apt-get install libtesseract-dev libleptonica-dev)")
  endif()
  add_library(twoply_ocr STATIC book/ocr_tesseract.cpp)
  target_link_libraries(twoply_ocr PUBLIC twoply_djvu_text twoply_core
                                   PRIVATE PkgConfig::TESSERACT)
  target_compile_definitions(twoply_ocr PUBLIC TWOPLY_OCR=1)
  target_link_libraries(twoply_book_core PUBLIC twoply_ocr)
  # The engine parallelises with OpenMP where its build does (Debian's
  # does); the reader reaches the same runtime to keep it to one thread.
  find_package(OpenMP COMPONENTS CXX)
  if(OpenMP_CXX_FOUND)
    target_link_libraries(twoply_ocr PRIVATE OpenMP::OpenMP_CXX)
    target_compile_definitions(twoply_ocr PRIVATE TWOPLY_OPENMP=1)
  endif()
endif()

# The tests' handling of hidden text: records, and words read back from the
# DjVu tools.
if(TWOPLY_TESTS OR TWOPLY_BENCH)
  add_library(twoply_hidden_text_support STATIC tests/support/hidden_text.cpp)
  target_include_directories(twoply_hidden_text_support PUBLIC
    ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_link_libraries(twoply_hidden_text_support PUBLIC twoply_djvu_text)
endif()

# Pages of prose drawn with DejaVu Sans (Debian's fonts-dejavu-core) through
# FreeType (libfreetype-dev), each word's box kept: what the OCR tests read
# back and the OCR benchmark converts.  They are stored through
# twoply_test_images (of CMakeLists.txt), which needs no test framework.
if(TWOPLY_OCR AND (TWOPLY_TESTS OR TWOPLY_BENCH))
  pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
  find_file(TWOPLY_TEST_FONT DejaVuSans.ttf
    HINTS /usr/share/fonts/truetype/dejavu
    DOC "DejaVu Sans, the font of the OCR test pages")
  if(NOT TWOPLY_TEST_FONT)
    message(FATAL_ERROR "The OCR tests need DejaVuSans.ttf "
                        "(apt-get install fonts-dejavu-core)")
  endif()
  add_library(twoply_text_pages STATIC tests/support/text_page.cpp)
  target_include_directories(twoply_text_pages PUBLIC
    ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_link_libraries(twoply_text_pages
    PUBLIC freeimage twoply_hidden_text_support
    PRIVATE twoply_test_images PkgConfig::FREETYPE)
  target_compile_definitions(twoply_text_pages PRIVATE
    TWOPLY_TEST_FONT="${TWOPLY_TEST_FONT}")
endif()
