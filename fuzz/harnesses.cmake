# The fuzz harnesses as plain programs (fuzz/replay_main.cpp in place of
# libFuzzer's driver) and their replay under ctest: every seed and every
# input kept under fuzz/regressions/<harness>/ runs on each build.  Included
# from tests/ and, in fuzzing builds, from fuzz/; the variables below are set
# in each, the programs made once.

set(twoply_fuzz_dir ${PROJECT_SOURCE_DIR}/fuzz)

# What the harnesses link besides twoply's core: twoply-book's command line
# and page list (the page_list harness) and the checks of what the product
# writes.  The replay programs link them as one library with the core
# library; each fuzzing program compiles the core and them again, with the
# fuzzer's instrumentation.
set(twoply_check_sources
  ${PROJECT_SOURCE_DIR}/book/book_options.cpp
  ${PROJECT_SOURCE_DIR}/book/page_list.cpp
  ${PROJECT_SOURCE_DIR}/book/page_titles.cpp
  ${PROJECT_SOURCE_DIR}/book/progress.cpp
  ${twoply_fuzz_dir}/output_check.cpp
  ${twoply_fuzz_dir}/foreground_check.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/crafted_images.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/reference_encoders.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/sep_decoder.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/test_images.cpp)
get_target_property(twoply_core_sources twoply_core SOURCES)
list(TRANSFORM twoply_core_sources PREPEND ${PROJECT_SOURCE_DIR}/
  OUTPUT_VARIABLE twoply_checked_sources)
list(APPEND twoply_checked_sources ${twoply_check_sources})

set(twoply_fuzz_harnesses bitmap_roundtrip declared_size image_file page_list)

# twoply_fuzz_program(NAME HARNESS extra sources...): one harness compiled
# together with the checked product.
function(twoply_fuzz_program name harness)
  add_executable(${name} ${twoply_fuzz_dir}/${harness}.cpp
    ${twoply_checked_sources} ${ARGN})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}
    ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE freeimage TIFF::TIFF)
endfunction()

if(NOT TARGET twoply_fuzz_checked)
  add_library(twoply_fuzz_checked STATIC ${twoply_check_sources})
  target_include_directories(twoply_fuzz_checked PUBLIC ${PROJECT_SOURCE_DIR}
    ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(twoply_fuzz_checked PUBLIC twoply_core freeimage
    TIFF::TIFF)
endif()

foreach(harness ${twoply_fuzz_harnesses})
  if(TARGET fuzz_${harness}_replay)
    continue()
  endif()
  add_executable(fuzz_${harness}_replay ${twoply_fuzz_dir}/${harness}.cpp
    ${twoply_fuzz_dir}/replay_main.cpp)
  target_link_libraries(fuzz_${harness}_replay PRIVATE twoply_fuzz_checked)
  if(TWOPLY_TESTS)
    add_test(NAME fuzz_${harness}_replay
      COMMAND fuzz_${harness}_replay --seeds
              ${twoply_fuzz_dir}/regressions/${harness})
    set_tests_properties(fuzz_${harness}_replay PROPERTIES TIMEOUT 300)
  endif()
endforeach()
