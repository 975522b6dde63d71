// The hand-off protocol: picture names from the command line, or a list of paths on the
// clipboard announced by "/g <length> <token>".
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

// What becomes of each name handed over: the text that goes into the list.
using AddPicture = std::function<std::string(const std::string& path)>;
// The clipboard's text, or none when it cannot be opened or holds no text.
using ReadClipboard = std::function<std::optional<std::string>()>;

// The names of the command-line grammar, each run through add and appended to list. A name
// is a run of non-blanks, or the text between a double quote and the next one; a quote
// that is never closed takes the rest of the text.
void AddCommandLineNames(std::vector<std::string>& list, const std::string& text,
                         const AddPicture& add);
// The names of the command-line grammar, as they are.
std::vector<std::string> SplitCommandLine(const std::string& text);

// One entry per line (lines end at CR, LF or both; blank lines and leading blanks skipped).
void AddLineList(std::vector<std::string>& list, const std::string& text, const AddPicture& add);

// Fills list from the program's arguments, one name each as given, or from the first L
// bytes of the clipboard when the arguments are "/g L <anything>"; L reads like atol. A cut
// inside a multi-byte character drops that character's bytes, so the text read is always
// whole characters.
void ReadStartupHandOff(std::vector<std::string>& list, const std::vector<std::string>& arguments,
                        const ReadClipboard& clipboard, const AddPicture& add);
