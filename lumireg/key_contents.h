// Reading a key's values and subkeys whole, and deleting a key with everything below it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/registry/Registry.h"

struct RegValue {
    std::string name;
    DWORD type = REG_NONE;
    std::string data;
};

// A REG_DWORD's four bytes, least significant first, as a value's data holds them.
std::string DwordData(DWORD number);
// The number of a REG_DWORD value; none for another type or data of another length.
std::optional<DWORD> DwordOf(const RegValue& value);

// The key's values in enumeration order; ERROR_SUCCESS or the failing call's result.
LONG ReadValues(HKEY key, std::vector<RegValue>* values);
// The key's subkey names in enumeration order.
LONG ReadSubkeys(HKEY key, std::vector<std::string>* names);
// Deletes root\path and every key below it. ERROR_FILE_NOT_FOUND when it is missing.
LONG DeleteKeyTree(HKEY root, const std::string& path);

// A text for a registry call's result, naming the store's file where the store failed.
std::string ResultText(LONG result);
