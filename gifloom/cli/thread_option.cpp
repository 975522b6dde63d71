// --threads N, which the commands that work pictures take: the one worker count of a run.
#include "gifloom/cli/thread_option.h"

#include <algorithm>
#include <optional>
#include <ostream>

#include "gifloom/cli/commands.h"
#include "platform/worker_count.h"

namespace cli {
namespace {

constexpr std::string_view kOption = "--threads";
// PrintThreadsHelp spells these same names out in its text, so a command added here has to be
// added there too.
constexpr std::string_view kCommandsWithThreads[] = {"make", "divide", "burst", "grid", "optimize"};

std::string Range() {
    return std::to_string(kMinWorkers) + " to " + std::to_string(kMaxWorkers);
}

}  // namespace

bool TakesThreads(std::string_view command) {
    return std::find(std::begin(kCommandsWithThreads), std::end(kCommandsWithThreads), command) !=
           std::end(kCommandsWithThreads);
}

// The option's words are erased from args itself, so what the caller parses afterwards no longer
// holds them. When the option is repeated, the last one wins.
bool ChooseWorkers(const std::string& command, std::vector<std::string>& args, std::ostream& err) {
    std::optional<std::string> given;
    // The index moves only past words that stay: an erase brings the next word down to i. From
    // {"--threads", "2", "a.gif"}, i is still 0 when "a.gif" is looked at.
    for (std::size_t i = 0; i < args.size() && args[i] != "--";) {
        const std::string& arg = args[i];
        if (arg == kOption) {
            given = i + 1 < args.size() ? args[i + 1] : "";
            // As the last word the option has no value to erase, and min keeps the range inside
            // args: with 3 words and i at 2, the end is 3, not 4.
            args.erase(args.begin() + std::ptrdiff_t(i),
                       args.begin() + std::ptrdiff_t(std::min(i + 2, args.size())));
        } else if (arg.starts_with(std::string(kOption) + "=")) {
            // The value is copied out before the erase, since arg refers to the very element that
            // goes.
            given = arg.substr(kOption.size() + 1);
            args.erase(args.begin() + std::ptrdiff_t(i));
        } else {
            ++i;
        }
    }
    // Once the option is given the environment variable is not read at all, so a bad value there
    // cannot fail the run.
    if (given) {
        const std::optional<int> count = ParseWorkerCount(*given);
        // A word of the command line: its help is the one to read.
        if (!count) {
            ReportUsageError(err, command + ": " + std::string(kOption) + " takes a count from " +
                                      Range() + ", not '" + *given + "'");
            return false;
        }
        SetWorkerCount(*count);
        return true;
    }
    std::string error;
    const std::optional<int> fromVariable = WorkersFromEnvironment(error);
    // A filled error means a variable that was refused; no count and no error leads on to the
    // machine's own number below.
    if (!error.empty()) {
        err << "gifloom-cli: " << command << ": " << error << "\n";
        return false;
    }
    SetWorkerCount(fromVariable.value_or(MachineWorkers()));
    return true;
}

void PrintThreadsHelp(std::ostream& out) {
    out << "\nmake, divide, burst, grid and optimize also take:\n"
        << "  --threads N  spreads the work over N workers, " << Range() << " (1: one core,\n"
        << "               for many runs at once); without it " << kWorkersVariable
        << " gives N, else\n"
        << "               the processors the process may run on (its CPU affinity and\n"
        << "               cgroup quota). The files written are the same whatever N is.\n";
}

}  // namespace cli
