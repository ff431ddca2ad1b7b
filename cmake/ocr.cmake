# Whether twoply-book can read text: TWOPLY_OCR is on by default wherever
# Tesseract and Leptonica are found (Debian's libtesseract-dev and
# libleptonica-dev).  book/CMakeLists.txt adds the reader when it is.

find_package(PkgConfig)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(TESSERACT IMPORTED_TARGET tesseract lept)
endif()
option(TWOPLY_OCR "Build the OCR text layer of twoply-book (needs Tesseract)"
       ${TESSERACT_FOUND})

if(TWOPLY_OCR AND NOT TESSERACT_FOUND)
  message(FATAL_ERROR "TWOPLY_OCR needs Tesseract and Leptonica "
                      "(apt-get install libtesseract-dev libleptonica-dev)")
endif()
# The engine parallelises with OpenMP where its build does (Debian's does);
# the reader reaches the same runtime to keep it to one thread.
if(TWOPLY_OCR)
  find_package(OpenMP COMPONENTS CXX)
endif()
