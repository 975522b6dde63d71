// The .reg text format: reading a file into changes, and writing keys and values as text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "lumireg/key_contents.h"
#include "lumireg/key_name.h"

// One change a .reg file asks for, with the line it was written on.
struct RegChange {
    enum Kind { CreateKey, DeleteKey, SetValue, DeleteValue };
    int line = 0;
    Kind kind = CreateKey;
    KeyName key;
    RegValue value;  // SetValue: all of it; DeleteValue: the name
};

// A .reg file is read no further than this, and holds at most so many keys and values:
// far beyond the suite's settings, and within what a store takes in one transaction.
inline constexpr std::size_t kMaxRegFileBytes = std::size_t{16} << 20;
inline constexpr std::size_t kMaxRegFileChanges = 100000;

struct RegFileError {
    int line = 0;
    std::string message;
};

// Reads a whole .reg file: "Windows Registry Editor Version 5.00" (or "REGEDIT4") first,
// then [key] and [-key] sections, "name"="text", "name"=dword:0000000a, "name"=hex:..,
// "name"=hex(N):.. (continued over lines ending in a backslash), "name"=- and @ for the
// default value; ';' starts a comment line. UTF-8, or UTF-16 with its byte-order mark.
// Nothing on the first error, which *error describes with its line; more than
// kMaxRegFileChanges keys and values is an error at the line past them.
std::optional<std::vector<RegChange>> ParseRegFile(const std::string& bytes, RegFileError* error);

// The header line and the blank line after it.
std::string RegFileHeader();
// "[HKEY_...\path]" and one line per value, then a blank line. Texts that a quoted string
// cannot carry exactly are written as hex(1), so a file read back gives the same bytes.
std::string RegFileSection(const KeyName& key, const std::vector<RegValue>& values);
