twoply_add_test(cli_test cli_test.cpp)
