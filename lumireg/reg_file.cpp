// The .reg text format: reading a file into changes, and writing keys and values as text.
#include "lumireg/reg_file.h"

#include <cstdio>
#include <functional>
#include <string_view>

namespace {

// Turns .reg text into a list of changes, and keys and values back into such text, working on
// strings in memory without touching files or the store. For reading, ParseRegFile converts the
// bytes with AsUtf8, ForEachLogicalLine joins continued lines and hands them to a callback, and
// ReadSection or ReadValueLine fills one RegChange for each. The callback remembers the open
// section, which gives each value its key, and the first error stops the reading. For writing,
// RegFileSection renders a key's values as quoted text, dword or hex, in forms the reading half
// understands.
constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kOldHeader = "REGEDIT4";

// Appends one code point in one to four bytes: the first byte's high bits give the length, and
// each later byte carries six bits under 0x80. For 0xE9, 0xE9 >> 6 is 3 and the low six bits are
// 0x29, giving C3 A9.
void AppendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The file as UTF-8 text: UTF-16LE (as the system's editor writes) is converted, a UTF-8
// byte-order mark dropped.
std::string AsUtf8(const std::string& bytes) {
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
        std::string out;
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
            unsigned unit = static_cast<unsigned char>(bytes[i]) |
                            static_cast<unsigned char>(bytes[i + 1]) << 8;
            // A code point above 0xFFFF takes two units, so the second is looked at only if both
            // its bytes are there.
            if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
                const unsigned low = static_cast<unsigned char>(bytes[i + 2]) |
                                     static_cast<unsigned char>(bytes[i + 3]) << 8;
                if (low >= 0xDC00 && low < 0xE000) {
                    // Each half carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                    // 0x1F600.
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    // Skips the low half, which the loop would otherwise read again as a character
                    // of its own.
                    i += 2;
                }
            }
            AppendUtf8(out, unit);
        }
        return out;
    }
    if (bytes.starts_with("\xEF\xBB\xBF")) return bytes.substr(3);
    return bytes;
}

// Returns a view into the caller's text, not a copy. A carriage return is cut at the end only,
// where files with CRLF line ends leave one.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Reads a quoted string at the start of s (after its opening quote is checked), with \\ and
// \" as the only escapes; s is left after the closing quote.
bool ReadQuoted(std::string_view& s, std::string* text, std::string* why) {
    if (s.empty() || s.front() != '"') {
        *why = "a quoted name or text was expected";
        return false;
    }
    s.remove_prefix(1);
    text->clear();
    while (!s.empty()) {
        const char c = s.front();
        s.remove_prefix(1);
        // The first quote without a backslash ends the text. From "a\"b"=1 the caller gets a"b,
        // and s is left at =1.
        if (c == '"') return true;
        if (c == '\\') {
            // A path must therefore be written with doubled backslashes, as in "C:\\Temp"; a
            // single one is an error rather than a guess.
            if (s.empty() || (s.front() != '\\' && s.front() != '"')) {
                *why = "only \\\\ and \\\" may follow a backslash in a quoted string";
                return false;
            }
            *text += s.front();
            s.remove_prefix(1);
        } else {
            *text += c;
        }
    }
    *why = "the quoted string is not closed";
    return false;
}

// Reads comma-separated bytes of one or two hex digits, so 1,ff gives 01 FF. Empty text gives no
// bytes and is valid, which lets a value without data be written as a bare hex: and read back.
bool ReadHex(std::string_view s, std::string* bytes, std::string* why) {
    bytes->clear();
    s = Trim(s);
    while (!s.empty()) {
        const std::string_view item = Trim(s.substr(0, s.find(',')));
        unsigned value = 0;
        // The size limit keeps the number within one byte, and the character check refuses what %x
        // alone would take, such as the sign in +1.
        if (item.empty() || item.size() > 2 ||
            std::sscanf(std::string(item).c_str(), "%x", &value) != 1 ||
            item.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos) {
            *why = "hex data must be two-digit bytes separated by commas";
            return false;
        }
        *bytes += static_cast<char>(value);
        const auto comma = s.find(',');
        if (comma == std::string_view::npos) break;
        // After a trailing comma nothing is left, so the loop ends and the list is accepted.
        s = Trim(s.substr(comma + 1));
    }
    return true;
}

// The data after '=': a quoted text, dword:, hex:, hex(N): or '-' for deletion.
bool ReadData(std::string_view s, RegChange* change, std::string* why) {
    s = Trim(s);
    RegValue& value = change->value;
    if (s == "-") {
        // The name was already read by ReadValueLine, and a deletion needs nothing more.
        change->kind = RegChange::DeleteValue;
        return true;
    }
    change->kind = RegChange::SetValue;
    if (s.starts_with('"')) {
        std::string text;
        if (!ReadQuoted(s, &text, why)) return false;
        // Text after the closing quote is an error, so "a" "b" is not silently shortened to a.
        if (!Trim(s).empty()) {
            *why = "unexpected text after the closing quote";
            return false;
        }
        value.type = REG_SZ;
        // The stored text includes its closing NUL, which the file leaves out and RegFileSection
        // strips when writing.
        value.data = text + '\0';
        return true;
    }
    if (s.starts_with("dword:")) {
        const std::string digits(s.substr(6));
        // Checking the digits first means stoul cannot throw: there is at least one, and eight of
        // them fit a DWORD. dword:a gives 10.
        if (digits.empty() || digits.size() > 8 ||
            digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
            *why = "dword: takes up to 8 hex digits";
            return false;
        }
        const auto number = static_cast<DWORD>(std::stoul(digits, nullptr, 16));
        value.type = REG_DWORD;
        value.data = DwordData(number);
        return true;
    }
    if (s.starts_with("hex:")) {
        value.type = REG_BINARY;
        return ReadHex(s.substr(4), &value.data, why);
    }
    if (s.starts_with("hex(")) {
        const auto close = s.find("):");
        // For hex(2): the closing mark is found at 5, so one digit is taken from position 4.
        // Without a closing mark the length is 0, and the empty digits are refused below, before
        // close is used again.
        const std::string digits(s.substr(4, close == std::string_view::npos ? 0 : close - 4));
        if (digits.empty() || digits.size() > 8 ||
            digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
            *why = "hex(N): takes the type as up to 8 hex digits";
            return false;
        }
        value.type = static_cast<DWORD>(std::stoul(digits, nullptr, 16));
        return ReadHex(s.substr(close + 2), &value.data, why);
    }
    *why = "the data must be a quoted text, dword:, hex:, hex(N): or -";
    return false;
}

bool ReadValueLine(std::string_view s, RegChange* change, std::string* why) {
    if (s.starts_with('@')) {
        // An empty name stands for the key's default value, which the file writes as @.
        change->value.name.clear();
        s.remove_prefix(1);
    } else if (!ReadQuoted(s, &change->value.name, why)) {
        return false;
    }
    s = Trim(s);
    if (!s.starts_with('=')) {
        *why = "'=' was expected after the value name";
        return false;
    }
    return ReadData(s.substr(1), change, why);
}

bool ReadSection(std::string_view s, RegChange* change, std::string* why) {
    // The caller has seen the opening '[', so passing this test means at least two characters, and
    // the size() - 2 below cannot wrap round.
    if (!s.ends_with(']')) {
        *why = "a section must end with ']'";
        return false;
    }
    s = s.substr(1, s.size() - 2);
    change->kind = RegChange::CreateKey;
    if (s.starts_with('-')) {
        change->kind = RegChange::DeleteKey;
        s.remove_prefix(1);
    }
    const auto key = ParseKeyName(std::string(s));
    if (!key) {
        *why = "the key must start with HKEY_LOCAL_MACHINE\\ or HKEY_CURRENT_USER\\";
        return false;
    }
    // Without this, a line such as [-HKEY_CURRENT_USER] could ask for a whole root to be deleted.
    if (key->path.empty()) {
        *why = "a root key cannot be created or deleted";
        return false;
    }
    change->key = *key;
    return true;
}

// Calls take(number, line) for each logical line, with the number of the line it starts on,
// until take returns false; hex data goes on over lines that end in a backslash. Blank lines
// and comments are passed over, and the lines are handed on one at a time, so that the
// changes' own bound is the only one and a file of nothing else costs no memory.
void ForEachLogicalLine(const std::string& text,
                        const std::function<bool(int number, std::string_view line)>& take) {
    std::string pending;  // a logical line going on over the next line
    int pendingNumber = 0;
    bool continues = false;
    int number = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = text.find('\n', start);
        std::string_view line(text.data() + start,
                              (end == std::string::npos ? text.size() : end) - start);
        ++number;
        line = continues ? Trim(line) : std::string_view(line);
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // A continuation begins only on a line holding =hex, so a backslash at the end of another
        // line stays part of it and is judged by the parser. Once begun, a trailing backslash
        // alone carries it on.
        const bool next = Trim(line).ends_with('\\') && line.find("=hex") != std::string::npos;
        const bool goesOn = continues ? Trim(line).ends_with('\\') : next;
        std::string_view body = goesOn ? Trim(line).substr(0, Trim(line).size() - 1) : line;
        const bool nothing = Trim(line).empty() || Trim(line).starts_with(';');
        if (continues || goesOn) {
            if (!continues) {
                pending.clear();
                // Errors in continued data are thus reported at the line where the value starts.
                pendingNumber = number;
            }
            pending += body;
            if (!goesOn && !take(pendingNumber, pending)) return;
        } else if (!nothing && !take(number, body)) {
            return;
        }
        continues = goesOn;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // The file ends inside a continued line.
    if (continues) take(pendingNumber, pending);
}

// The counterpart of ReadQuoted: C:\a is written as "C:\\a". Line breaks pass through unchanged,
// so they must be ruled out beforehand: WritableAsText does so for data and ExportTree for names.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + '"';
}

// A text that reads back as the same bytes: one NUL at its end, none inside, no line break.
bool WritableAsText(const RegValue& value) {
    const std::string& d = value.data;
    // The first NUL or line break must be the very last byte: ab plus NUL is found at 2, which is
    // size 3 minus 1. The set is given its length 3 because a plain literal would end at its
    // leading NUL.
    return (value.type == REG_SZ) && !d.empty() && d.back() == '\0' &&
           d.find_first_of(std::string("\0\n\r", 3)) == d.size() - 1;
}

// Writes the data as hex bytes, wrapped into lines that ForEachLogicalLine can join again. lead is
// the width of the name and '=' already on the line.
std::string HexData(const RegValue& value, std::size_t lead) {
    char head[24];
    if (value.type == REG_BINARY)
        std::snprintf(head, sizeof head, "hex:");
    else
        std::snprintf(head, sizeof head, "hex(%x):", value.type);
    std::string out = head;
    std::size_t column = lead + out.size();
    for (std::size_t i = 0; i < value.data.size(); ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned char>(value.data[i]));
        out += byte;
        column += 2;
        if (i + 1 == value.data.size()) break;
        out += ',';
        ++column;
        // With "a"= and hex: the column starts at 8 and each byte with its comma adds 3, so the
        // first line breaks after 23 bytes, at 77. Later lines start at 2 and hold 25. The break
        // follows a comma, so no byte is split.
        if (column > 76) {
            out += "\\\n  ";
            column = 2;
        }
    }
    return out;
}

}  // namespace

std::optional<std::vector<RegChange>> ParseRegFile(const std::string& bytes, RegFileError* error) {
    const std::string text = AsUtf8(bytes);
    std::vector<RegChange> changes;
    bool headerSeen = false;
    KeyName section;  // the open [key]; a null root before the first and after a [-key]
    bool failed = false;
    // Returns false so that a callback can record the error and stop the line loop in one
    // statement.
    const auto fail = [&](int line, std::string message) {
        *error = {line, std::move(message)};
        failed = true;
        return false;
    };
    ForEachLogicalLine(text, [&](int line, std::string_view content) {
        const std::string_view s = Trim(content);
        // A commented-out hex value that runs over several lines arrives here joined into one,
        // still starting with ';', and is skipped whole. Comments may also come before the header.
        if (s.empty() || s.starts_with(';')) return true;
        std::string why;
        RegChange change;
        change.line = line;
        if (!headerSeen) {
            if (s != kHeader && s != kOldHeader)
                return fail(line, "the file must begin with \"" + std::string(kHeader) + "\"");
            headerSeen = true;
            return true;
        }
        if (s.starts_with('[')) {
            if (!ReadSection(s, &change, &why)) return fail(line, why);
            section = change.kind == RegChange::CreateKey ? change.key : KeyName{};
        } else {
            if (!section.root) return fail(line, "a value must follow a [key] line");
            change.key = section;
            if (!ReadValueLine(s, &change, &why)) return fail(line, why);
        }
        // Counts [key] and [-key] lines as well as values: change number 100000 is accepted and
        // the next one is an error.
        if (changes.size() == kMaxRegFileChanges)
            return fail(line, "more than " + std::to_string(kMaxRegFileChanges) +
                                  " keys and values, more than a .reg file may hold");
        changes.push_back(std::move(change));
        return true;
    });
    // ForEachLogicalLine returns nothing, so this flag is how a stop on an error is told from the
    // end of the text.
    if (failed) return std::nullopt;
    if (!headerSeen) {
        *error = {1, "the file is empty: \"" + std::string(kHeader) + "\" was expected"};
        return std::nullopt;
    }
    return changes;
}

std::string RegFileHeader() {
    return std::string(kHeader) + "\n\n";
}

std::string RegFileSection(const KeyName& key, const std::vector<RegValue>& values) {
    std::string out = "[" + FullKeyName(key) + "]\n";
    for (const RegValue& value : values) {
        const std::string name = value.name.empty() ? "@" : Quoted(value.name);
        out += name + "=";
        if (WritableAsText(value)) {
            // Leaves out the closing NUL, which ReadData puts back.
            out += Quoted(value.data.substr(0, value.data.size() - 1));
        } else if (const std::optional<DWORD> number = DwordOf(value)) {
            char digits[16];
            std::snprintf(digits, sizeof digits, "dword:%08x", *number);
            out += digits;
        } else {
            // Takes what the two shorter forms cannot carry, such as a REG_SZ with a line break or
            // without its NUL, or any REG_EXPAND_SZ. The added 1 is for the '='.
            out += HexData(value, name.size() + 1);
        }
        out += '\n';
    }
    return out + '\n';
}
