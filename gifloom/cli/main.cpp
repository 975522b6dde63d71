// gifloom-cli: the picture work of the animation tool from the command line.
#include <malloc.h>

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "gifloom/cli/command_line.h"

int main(int argc, char** argv) {
    // Pages of a few hundred kilobytes are allocated and freed by the hundred. Above the C
    // library's default threshold each would be a fresh mapping whose every page faults on
    // its first touch, dearly on a virtual machine; kept in the heap they are reused.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        return cli::RunCommandLine(args, std::cout, std::cerr);
    } catch (const std::exception& error) {
        // Each command reports its files' failures itself; this is the last guard.
        std::cerr << "gifloom-cli: " << error.what() << "\n";
        return 1;
    }
}
