# The fast paths of the encoders (separated/bitonal_encoder.cpp,
# separated/palette_encoders.cpp) against the one-pixel-at-a-time reference
# loops, byte for byte, on random and adversarial images.
# The reference loops are shared with the benchmarks (bench/CMakeLists.txt
# defines the same target when the tests are not built).
if(NOT TARGET twoply_reference_encoders)
  add_library(twoply_reference_encoders STATIC support/reference_encoders.cpp)
  target_include_directories(twoply_reference_encoders PUBLIC
    ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(twoply_reference_encoders PUBLIC twoply_core)
endif()
twoply_add_test(fastpath_test fastpath_test.cpp)
target_link_libraries(fastpath_test PRIVATE twoply_reference_encoders)
