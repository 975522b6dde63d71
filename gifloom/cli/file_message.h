// The one shape of gifloom-cli's messages about a file: "gifloom-cli: COMMAND: ", then the
// text, with the file's name before it unless the text names the file itself.
#pragma once

#include <string>
#include <string_view>

namespace cli {

inline constexpr std::string_view kMessagePrefix = "gifloom-cli: ";

// The readers name the file they fail on in double quotes; a name said twice in one line
// reads as two files.
inline bool NamesFile(const std::string& text, const std::string& file) {
    return text.find("\"" + file + "\"") != std::string::npos;
}

// A line for standard error, its end included.
inline std::string FileMessage(std::string_view command, const std::string& file,
                               const std::string& text) {
    std::string line = std::string(kMessagePrefix) + std::string(command) + ": ";
    if (!NamesFile(text, file)) line += file + ": ";
    return line + text + "\n";
}

}  // namespace cli
