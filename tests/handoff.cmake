twoply_add_test(handoff_test handoff_test.cpp)
