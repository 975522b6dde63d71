// gifloom-cli's command line: choosing the command and the help text.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace cli {

// Runs the command named by args[0] with the rest; returns the process's exit code.
int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace cli
