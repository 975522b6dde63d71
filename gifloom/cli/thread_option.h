// --threads N, which the commands that work pictures take: the one worker count of a run.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// Whether command spreads picture work over workers, and so takes --threads.
bool TakesThreads(std::string_view command);

// Takes --threads N (or --threads=N) out of args, wherever it stands before "--", and sets
// the run's worker count: N, else the environment variable's, else the machine's. False,
// said on err in one line, when N or the variable is not a count in range.
bool ChooseWorkers(const std::string& command, std::vector<std::string>& args, std::ostream& err);

// The help text's lines for --threads.
void PrintThreadsHelp(std::ostream& out);

}  // namespace cli
