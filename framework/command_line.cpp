// Building the command-line text from the program's arguments.
#include "framework/command_line.h"

#include <cstring>

namespace {

bool NeedsQuotes(const char* argument) {
    // strpbrk finds nothing in an empty string, so that case needs its own test.
    return *argument == '\0' || std::strpbrk(argument, " \t\r\n\v\f") != nullptr;
}

}  // namespace

std::string CommandLineText(std::span<char* const> arguments) {
    std::string text;
    for (const char* argument : arguments) {
        // An empty first argument has already left its two quotes in text, so the blank still
        // follows it.
        if (!text.empty()) text += ' ';
        if (NeedsQuotes(argument)) {
            text += '"';
            text += argument;
            text += '"';
        } else {
            text += argument;
        }
    }
    return text;
}
