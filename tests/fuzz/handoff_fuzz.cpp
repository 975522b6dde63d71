// Fuzz target: the hand-off grammar. The input is a command line, then a NUL, then the
// clipboard's text (none when there is no NUL).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "gifloom/document/handoff.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = input.find('\0');
    const std::string commandLine = input.substr(0, nul);
    std::optional<std::string> clipboard;
    if (nul != std::string::npos) clipboard = input.substr(nul + 1);

    std::vector<std::string> list;
    std::size_t added = 0;
    const AddPicture add = [&](const std::string& path) {
        ++added;
        return path;
    };
    ReadStartupHandOff(
        list, SplitCommandLine(commandLine), [&] { return clipboard; }, add);
    // Every name is a piece of the text it came from: nothing is made up or run past.
    std::size_t bytes = 0;
    for (const std::string& name : list) bytes += name.size();
    if (list.size() != added || bytes > size) std::abort();

    // The grammar alone gives the same names as splitting does.
    std::vector<std::string> names;
    AddCommandLineNames(names, commandLine, [](const std::string& path) { return path; });
    if (names != SplitCommandLine(commandLine)) std::abort();

    std::vector<std::string> lines;
    AddLineList(lines, input, add);
    return 0;
}
