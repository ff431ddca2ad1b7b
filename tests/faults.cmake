# Faults around a run: rights, memory, odd files and shell characters.
twoply_add_test(faults_test faults_test.cpp)
