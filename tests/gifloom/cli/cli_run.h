// Running gifloom-cli's command line in the test process, with what it printed.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "gifloom/cli/command_line.h"

namespace test {

struct CliResult {
    int exitCode;
    std::string out;
    std::string err;
};

inline CliResult RunCli(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int code = cli::RunCommandLine(args, out, err);
    return {code, out.str(), err.str()};
}

}  // namespace test
