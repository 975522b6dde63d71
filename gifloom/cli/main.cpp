// gifloom-cli: the picture work of the animation tool from the command line.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "gifloom/cli/command_line.h"
#include "platform/address_space.h"
#include "platform/scratch_cleanup.h"

int main(int argc, char** argv) {
    LiveWithinAddressSpace("gifloom-cli", argv);
    CleanUpOnSignals();
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        return cli::RunCommandLine(args, std::cout, std::cerr);
    } catch (const std::exception& error) {
        // Each command reports its files' failures itself; this is the last guard.
        std::cerr << "gifloom-cli: " << error.what() << "\n";
        return 1;
    }
}
