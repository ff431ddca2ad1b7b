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
