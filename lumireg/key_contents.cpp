// Reading a key's values and subkeys whole, and deleting a key with everything below it.
#include "lumireg/key_contents.h"

#include <cstring>

namespace {

// Room for the longest name and data the key holds right now.
LONG Sizes(HKEY key, DWORD* maxSubkey, DWORD* maxName, DWORD* maxData) {
    // Name lengths come back without the terminating NUL, so callers add one to each. A null
    // pointer skips a size the caller does not need.
    return RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, maxSubkey, nullptr, nullptr,
                            maxName, maxData, nullptr, nullptr);
}

}  // namespace

std::string DwordData(DWORD number) {
    std::string bytes;
    // Shifting makes the order independent of the machine's own: 0x01020304 gives the bytes 04 03
    // 02 01.
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>(number >> (8 * i));
    return bytes;
}

std::optional<DWORD> DwordOf(const RegValue& value) {
    if (value.type != REG_DWORD || value.data.size() != 4) return std::nullopt;
    DWORD number = 0;
    // The cast to unsigned char matters where char is signed: a byte of 0x80 or more would
    // otherwise sign-extend and set all the higher bits.
    for (int i = 0; i < 4; ++i)
        number |= DWORD{static_cast<unsigned char>(value.data[std::size_t(i)])} << (8 * i);
    return number;
}

LONG ReadValues(HKEY key, std::vector<RegValue>* values) {
    DWORD maxName = 0, maxData = 0;
    if (const LONG status = Sizes(key, nullptr, &maxName, &maxData); status != ERROR_SUCCESS)
        return status;
    std::vector<char> name(maxName + 1);
    std::vector<BYTE> data(maxData + 1);
    for (DWORD index = 0;; ++index) {
        // Both sizes go in as the buffer's room and come out as the entry's length, so they are
        // reset on each pass; otherwise a short entry would leave too little room for the next.
        DWORD nameSize = static_cast<DWORD>(name.size());
        DWORD dataSize = static_cast<DWORD>(data.size());
        DWORD type = 0;
        const LONG status = RegEnumValueA(key, index, name.data(), &nameSize, nullptr, &type,
                                          data.data(), &dataSize);
        if (status == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
        // Entries appended before a failure stay in the caller's vector.
        if (status != ERROR_SUCCESS) return status;
        // Built from the returned lengths, so NULs inside the data, including a string's stored
        // terminator, are kept.
        values->push_back({std::string(name.data(), nameSize), type,
                           std::string(reinterpret_cast<char*>(data.data()), dataSize)});
    }
}

LONG ReadSubkeys(HKEY key, std::vector<std::string>* names) {
    DWORD maxSubkey = 0;
    if (const LONG status = Sizes(key, &maxSubkey, nullptr, nullptr); status != ERROR_SUCCESS)
        return status;
    std::vector<char> name(maxSubkey + 1);
    for (DWORD index = 0;; ++index) {
        DWORD size = static_cast<DWORD>(name.size());
        const LONG status =
            RegEnumKeyExA(key, index, name.data(), &size, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
        if (status != ERROR_SUCCESS) return status;
        names->emplace_back(name.data(), size);
    }
}

// Works depth first, since RegDeleteKeyA refuses a key that still has subkeys: for A holding B and
// C it deletes A\B, A\C, then A. A failure stops it, and what was already deleted stays deleted.
LONG DeleteKeyTree(HKEY root, const std::string& path) {
    if (path.empty()) return ERROR_ACCESS_DENIED;  // a root is never emptied wholesale
    HKEY key = nullptr;
    LONG status = RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key);
    if (status != ERROR_SUCCESS) return status;
    // All names are gathered before anything is deleted, because deleting during an enumeration
    // would shift the indexes and skip keys.
    std::vector<std::string> subkeys;
    status = ReadSubkeys(key, &subkeys);
    RegCloseKey(key);
    for (const std::string& subkey : subkeys) {
        // Also catches a failed ReadSubkeys, so an incomplete list deletes nothing.
        if (status != ERROR_SUCCESS) break;
        status = DeleteKeyTree(root, path + "\\" + subkey);
    }
    return status == ERROR_SUCCESS ? RegDeleteKeyA(root, path.c_str()) : status;
}

std::string ResultText(LONG result) {
    switch (result) {
        case ERROR_FILE_NOT_FOUND:
            return "not found";
        case ERROR_ACCESS_DENIED:
            return "access denied (a key with subkeys, or a root)";
        case ERROR_BAD_PATHNAME:
            return "not a valid key path";
        case ERROR_INVALID_PARAMETER:
            return "invalid name or data";
        case ERROR_KEY_DELETED:
            return "the key was deleted meanwhile";
        case ERROR_NOT_ENOUGH_MEMORY:
            return "out of memory";
        case ERROR_BADDB:
        case ERROR_CANTOPEN:
        case ERROR_CANTREAD:
        case ERROR_CANTWRITE:
            return RegLastStoreError();
        default:
            return "error " + std::to_string(result);
    }
}
