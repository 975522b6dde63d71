// lumireg's commands: query, set, delete, import and export over the settings store.
#pragma once

#include <ostream>
#include <string>
#include <vector>

enum LumiregExit { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

// Runs one command line (the program name left out), writing results to out and messages
// to err. 0 on success, 1 on failure, 2 on a usage error.
int RunLumireg(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
