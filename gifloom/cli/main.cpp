// gifloom-cli: the picture work of the animation tool from the command line.
#include <iostream>
#include <string>
#include <vector>

#include "gifloom/cli/command_line.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return cli::RunCommandLine(args, std::cout, std::cerr);
}
