// Running gifloom-cli's command line in the test process, with what it printed.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "gifloom/cli/command_line.h"
#include "gifloom/imaging/common/ImagingError.h"
#include "gifloom/imaging/engine/query_file.h"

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

// A line of gifloom-cli on standard error: the prefix, the command, the text.
inline std::string Said(const std::string& command, const std::string& text) {
    return "gifloom-cli: " + command + ": " + text + "\n";
}

// make -o out with options, then the pictures.
inline CliResult RunMake(const std::string& out, const std::vector<std::string>& options,
                         const std::vector<std::string>& pictures) {
    std::vector<std::string> args = {"make", "-o", out};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), pictures.begin(), pictures.end());
    return RunCli(args);
}

// The text a user reads when the picture's header query fails, so that a test can expect
// the CLI to say the same; "(no error)" when it does not fail.
inline std::string UserTextOfQuery(const std::string& path) {
    try {
        imaging::QueryFile(path);
    } catch (const imaging::ImagingError& error) {
        return error.UserText();
    }
    return "(no error)";
}

}  // namespace test
