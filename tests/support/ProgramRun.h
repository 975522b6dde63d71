// Running a program in a child process, stopped by a signal when a condition on it holds.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test {

// A file the child holds open in a folder: its name as the system shows it (an unnamed
// file ends in " (deleted)") and its size now.
struct OpenFile {
    std::string name;
    std::uintmax_t bytes = 0;
};

// The files that process pid holds open in folder.
std::vector<OpenFile> OpenFilesIn(pid_t pid, const std::filesystem::path& folder);

struct ProgramEnd {
    int signal = 0;        // the signal that ended it, 0 when it exited
    int exitCode = -1;     // when it exited
    bool stopped = false;  // the condition held and the signal was sent
    std::string err;       // what it wrote on its standard error
    std::string out;       // and on its standard output
};

struct ProgramRun {
    std::vector<std::string> args;  // the program first
    // Sent once `when` holds (asked every millisecond or so), or after `after` microseconds,
    // or when the child stops itself (a preloaded stop_shim does at a chosen moment): then
    // it is continued, with the signal waiting for it.
    int signal = 0;
    std::function<bool(pid_t)> when{};
    std::optional<long> after{};
    // As `ulimit -f` sets it, with SIGXFSZ at its default action as a shell leaves it.
    std::optional<rlim_t> fileSizeLimit{};
    // Further limits as setrlimit takes them (RLIMIT_AS, RLIMIT_NOFILE, ...), soft and hard.
    std::vector<std::pair<int, rlim_t>> limits{};
    // A file the program reads as its standard input (/dev/null when empty).
    std::string standardInput{};
    // A file the program writes its standard output into (when empty, it is kept in `out`).
    std::string standardOutput{};
};

// Runs the program to its end.
ProgramEnd Run(const ProgramRun& run);

// Preloads libraries (separated by spaces) into the programs run while it lives, their
// order past the address sanitizer's runtime allowed.
class ScopedPreload {
public:
    explicit ScopedPreload(const std::string& libraries);
    ~ScopedPreload();
    ScopedPreload(const ScopedPreload&) = delete;
    ScopedPreload& operator=(const ScopedPreload&) = delete;

private:
    std::optional<std::string> oldPreload_, oldAsan_;
};

// Whether a child may be run under RLIMIT_AS: the address sanitizer reserves far more than
// any such limit for its shadow memory before main.
inline constexpr bool kAddressSpaceLimits =
#if defined(__SANITIZE_ADDRESS__)
    false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    false;
#else
    true;
#endif
#else
    true;
#endif

}  // namespace test
