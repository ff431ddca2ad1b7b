# The separated file: its writers byte for byte, the encoders on images whose
# runs are known, and whole paths read back through the test decoder.
twoply_add_test(format_test format_test.cpp format_streams.cpp)
twoply_add_test(encoders_test encoders_test.cpp format_streams.cpp)
twoply_add_test(roundtrip_test roundtrip_test.cpp format_streams.cpp)
