twoply_add_test(e2e_test e2e_test.cpp)
add_dependencies(e2e_test twoply_sample)
target_compile_definitions(e2e_test PRIVATE
  TWOPLY_SAMPLE="$<TARGET_FILE:twoply_sample>")
