twoply_add_test(smoke_test smoke_test.cpp)
