// Turning the text list of machine defaults into the records of a RegInit.dat file.
#pragma once

#include <istream>
#include <optional>
#include <string>

// Reads lines of "KEY<tab>NAME<tab>TYPE<tab>DATA" (TYPE REG_SZ or REG_DWORD; DATA of a
// REG_DWORD decimal or 0x hex, at most 32 bits); blank lines and lines starting with # are
// skipped. Returns the file's bytes, one 787-byte record a value in the order given, or
// nullopt with *error naming the line and what is wrong with it: a text that would not fit
// its 261-byte field with its NUL, or that holds a NUL, is refused rather than cut.
std::optional<std::string> DefaultsFileBytes(std::istream& list, std::string* error);
