// lumireg: reads and writes the settings store, and imports and exports .reg files.
#include <iostream>

#include "lumireg/lumireg_commands.h"

int main(int argc, char** argv) {
    return RunLumireg({argv + 1, argv + argc}, std::cout, std::cerr);
}
