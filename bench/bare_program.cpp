// The smallest C++ program that prints a text, built with the same flags and
// hardening as KeshTool: the yardstick its start-up is measured against.
#include <iostream>

int main() {
    std::cout << "\n\t-help      : Display Help Menu of the Application\n";
    return 0;
}
