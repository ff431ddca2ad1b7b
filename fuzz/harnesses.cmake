# The fuzz harnesses as plain programs (fuzz/replay_main.cpp in place of
# libFuzzer's driver) and their replay under ctest: every seed and every
# input kept under fuzz/regressions/<harness>/ runs on each build.  Included
# from tests/ and, in fuzzing builds, from fuzz/; the programs are made once.
# In a fuzzing build every library is compiled with the fuzzer's
# instrumentation (the top CMakeLists.txt), so the harnesses link the same
# libraries as the tools.

set(twoply_fuzz_dir ${PROJECT_SOURCE_DIR}/fuzz)
set(twoply_fuzz_harnesses bitmap_roundtrip declared_size image_file page_list separate)

# The checks of what the product writes, and the support code they read it
# with.
if(NOT TARGET twoply_fuzz_checks)
  add_library(twoply_fuzz_checks STATIC ${twoply_fuzz_dir}/output_check.cpp
    ${twoply_fuzz_dir}/foreground_check.cpp)
  target_include_directories(twoply_fuzz_checks PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(twoply_fuzz_checks PUBLIC twoply_book
    twoply_crafted_images twoply_reference_encoders twoply_sep_decoder
    twoply_test_images)
endif()

foreach(harness ${twoply_fuzz_harnesses})
  if(TARGET fuzz_${harness}_replay)
    continue()
  endif()
  add_executable(fuzz_${harness}_replay ${twoply_fuzz_dir}/${harness}.cpp
    ${twoply_fuzz_dir}/replay_main.cpp)
  target_link_libraries(fuzz_${harness}_replay PRIVATE twoply_fuzz_checks)
  if(TWOPLY_TESTS)
    add_test(NAME fuzz_${harness}_replay
      COMMAND fuzz_${harness}_replay --seeds
              ${twoply_fuzz_dir}/regressions/${harness})
    set_tests_properties(fuzz_${harness}_replay PROPERTIES TIMEOUT 300)
  endif()
endforeach()

# The separator is a library of its own, beside the book's.
if(TARGET fuzz_separate_replay)
  target_link_libraries(fuzz_separate_replay PRIVATE twoply_separate)
endif()
