// The cost of starting a C++ program at all: what vyrkconvert -K is compared with.
#include <iostream>

int main() {
    std::cout << "hello\n";
    return 0;
}
