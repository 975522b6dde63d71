// Parsing the command line and the clipboard list of the hand-off protocol.
#include "gifloom/document/handoff.h"

#include <cctype>
#include <climits>

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::size_t SkipBlanks(const std::string& text, std::size_t at) {
    while (at < text.size() && IsBlank(text[at])) ++at;
    return at;
}

// Calls take(name) for each name of the command-line grammar, in order. An opening quote
// without a closing one takes the rest of the text: stepping over the next character
// instead would drop it and split a name in two.
template <class Take>
void ForEachName(const std::string& text, Take take) {
    std::size_t at = SkipBlanks(text, 0);
    while (at < text.size()) {
        if (text[at] == '"') {
            const std::size_t close = text.find('"', at + 1);
            if (close == std::string::npos) {
                take(text.substr(at + 1));
                at = text.size();
            } else {
                take(text.substr(at + 1, close - at - 1));
                at = close + 1;
            }
        } else {
            std::size_t end = at;
            while (end < text.size() && !IsBlank(text[end])) ++end;
            take(text.substr(at, end - at));
            at = end;
        }
        at = SkipBlanks(text, at);
    }
}

// Leading blanks, an optional sign, then digits; 0 without digits; saturates on overflow.
long long ReadDecimal(const std::string& token) {
    std::size_t at = SkipBlanks(token, 0);
    bool negative = false;
    if (at < token.size() && (token[at] == '+' || token[at] == '-')) negative = token[at++] == '-';
    long long value = 0;
    for (; at < token.size() && std::isdigit(static_cast<unsigned char>(token[at])); ++at) {
        const int digit = token[at] - '0';
        value = value > (LLONG_MAX - digit) / 10 ? LLONG_MAX : value * 10 + digit;
    }
    return negative ? -value : value;
}

// The first length bytes of text, less a character that the cut would split.
std::string FirstBytes(const std::string& text, long long length) {
    if (length <= 0) return {};
    if (static_cast<unsigned long long>(length) >= text.size()) return text;
    std::size_t cut = static_cast<std::size_t>(length);
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

}  // namespace

void AddCommandLineNames(std::vector<std::string>& list, const std::string& text,
                         const AddPicture& add) {
    ForEachName(text, [&](const std::string& name) { list.push_back(add(name)); });
}

std::vector<std::string> SplitCommandLine(const std::string& text) {
    std::vector<std::string> names;
    ForEachName(text, [&](const std::string& name) { names.push_back(name); });
    return names;
}

void AddLineList(std::vector<std::string>& list, const std::string& text, const AddPicture& add) {
    std::size_t at = SkipBlanks(text, 0);
    while (at < text.size()) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) end = text.size();
        list.push_back(add(text.substr(at, end - at)));
        at = SkipBlanks(text, end);
    }
}

void ReadStartupHandOff(std::vector<std::string>& list, const std::vector<std::string>& arguments,
                        const ReadClipboard& clipboard, const AddPicture& add) {
    if (arguments.size() >= 3 && arguments[0] == "/g") {
        const long long length = ReadDecimal(arguments[1]);
        const std::optional<std::string> text = clipboard();
        if (!text) return;
        AddLineList(list, FirstBytes(*text, length), add);
        return;
    }
    for (const std::string& name : arguments) list.push_back(add(name));
}
