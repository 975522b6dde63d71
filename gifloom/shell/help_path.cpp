// Reading the help folder from the settings store.
#include "gifloom/shell/help_path.h"

#include <algorithm>

#include "platform/registry/Registry.h"

// Reads the suite's help folder from the machine-wide settings and builds the help file's path
// from it.
std::string ReadHelpPath() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Veltro Corporation\\Lumicrate", 0,
                      KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return {};
    BYTE buffer[260] = {};
    DWORD size = sizeof buffer;
    DWORD type = REG_NONE;
    const LONG result = RegQueryValueExA(key, "HelpPath", nullptr, &type, buffer, &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
    // The text ends at its first NUL or, when the stored data has none, after the bytes received,
    // so the search never leaves the buffer.
    const BYTE* end = std::find(buffer, buffer + std::min<DWORD>(size, sizeof buffer), BYTE{0});
    return std::string(reinterpret_cast<const char*>(buffer), reinterpret_cast<const char*>(end));
}

std::string HelpFileIn(const std::string& folder) {
    return folder + "/Reelcraft.hlp";
}
