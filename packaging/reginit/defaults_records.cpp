// Turning the text list of machine defaults into the records of a RegInit.dat file.
#include "packaging/reginit/defaults_records.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// Packs a tab-separated list into fixed-size binary records. Each line is split into fields,
// checked, and built up as a 4-byte type followed by three padded fields, 4 + 3 * 261 = 787 bytes.
// The first bad line ends the run with its number and discards the records built so far, so the
// caller gets a whole file or none.
constexpr std::size_t kFieldSize = 261;

// Empty fields are kept, so "K\t\tREG_SZ\t" gives four, the second and last empty.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

bool AppendText(std::string* record, const std::string& text) {
    // Equal to the field size is already too long: 260 bytes leave room for the one NUL that must
    // end the text.
    if (text.size() >= kFieldSize || text.find('\0') != std::string::npos) return false;
    *record += text;
    record->append(kFieldSize - text.size(), '\0');
    return true;
}

void AppendNumber(std::string* bytes, std::uint32_t number, std::size_t width) {
    // Low byte first: 300 becomes 2C 01 00 00. Past the fourth byte only zeros follow, which also
    // avoids shifting a 32-bit value by 32 or more.
    for (std::size_t i = 0; i < width; ++i)
        bytes->push_back(i < 4 ? static_cast<char>((number >> (8 * i)) & 0xFF) : '\0');
}

std::optional<std::uint32_t> ParseNumber(const std::string& text) {
    // strtoull would accept a sign and wrap a negative number around, so signs are refused
    // beforehand.
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return std::nullopt;
    const bool hex = text.starts_with("0x") || text.starts_with("0X");
    if (hex && text.size() == 2) return std::nullopt;
    char* end = nullptr;
    // Base 10 is explicit, so "010" is ten and not octal. On overflow strtoull returns its largest
    // value, which the range check below refuses too.
    const unsigned long long number = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
    if (*end != '\0' || number > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<std::uint32_t>(number);
}

// One record, or the reason the line cannot be one.
std::optional<std::string> Record(const std::string& line, std::string* why) {
    const std::vector<std::string> f = Fields(line);
    if (f.size() != 4) {
        *why = "expected 4 tab-separated fields, found " + std::to_string(f.size());
        return std::nullopt;
    }
    const std::string& type = f[2];
    if (type != "REG_SZ" && type != "REG_DWORD") {
        *why = "unknown type " + type + " (REG_SZ or REG_DWORD)";
        return std::nullopt;
    }
    std::string record;
    AppendNumber(&record, type == "REG_SZ" ? 1 : 4, 4);
    if (f[0].empty() || !AppendText(&record, f[0]) || !AppendText(&record, f[1])) {
        *why = "the key must be 1 to 260 bytes and the name at most 260";
        return std::nullopt;
    }
    if (type == "REG_SZ") {
        if (!AppendText(&record, f[3])) {
            *why = "the text is longer than 260 bytes";
            return std::nullopt;
        }
        return record;
    }
    const std::optional<std::uint32_t> number = ParseNumber(f[3]);
    if (!number) {
        *why = "not a 32-bit number: " + f[3];
        return std::nullopt;
    }
    AppendNumber(&record, *number, kFieldSize);
    return record;
}

}  // namespace

std::optional<std::string> DefaultsFileBytes(std::istream& list, std::string* error) {
    std::string bytes;
    std::string line;
    // Skipped lines are counted as well, so the number in an error matches the list as an editor
    // shows it.
    for (int number = 1; std::getline(list, line); ++number) {
        // With CRLF line ends the CR would otherwise become part of the data field.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::string why;
        const std::optional<std::string> record = Record(line, &why);
        if (!record) {
            *error = "line " + std::to_string(number) + ": " + why;
            return std::nullopt;
        }
        bytes += *record;
    }
    return bytes;
}
