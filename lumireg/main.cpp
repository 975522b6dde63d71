// lumireg: reads and writes the settings store, and imports and exports .reg files.
#include <iostream>

#include "lumireg/lumireg_commands.h"
#include "platform/scratch_cleanup.h"

int main(int argc, char** argv) {
    CleanUpOnSignals();
    return RunLumireg({argv + 1, argv + argc}, std::cout, std::cerr);
}
