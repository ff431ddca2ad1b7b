# Damaged image files through the whole tool, and the replay of the fuzz
# harnesses' seeds and regression inputs.
twoply_add_test(corrupt_test corrupt_test.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/foreground_check.cpp)
target_include_directories(corrupt_test PRIVATE ${PROJECT_SOURCE_DIR})

include(${PROJECT_SOURCE_DIR}/fuzz/harnesses.cmake)
