// Emptying and deleting the suite's user settings, sparing the protected keys.
#include "lumireset/reset/clear_user_key.h"

#include <vector>

#include "lumireset/registry/RegistryAccess.h"
#include "platform/ascii_case.h"

namespace {

constexpr const char* kProtectedKeys[] = {
    "Software\\Veltro Corporation\\Lumicrate\\UserRegisteredApps",
    "Software\\Veltro Corporation\\Lumicrate\\4.1\\UserRegisteredApps",
    "Software\\Veltro Corporation\\Lumicrate\\Devices",
};

}  // namespace

bool IsProtectedUserKey(const std::string& path) {
    // The store folds ASCII letters only, whatever the locale, and so must this: a key it
    // takes for a protected one must be spared.
    for (const char* key : kProtectedKeys)
        if (EqualsIgnoringCase(path, key)) return true;
    return false;
}

bool ClearUserKey(const std::string& parent, const std::string& name) {
    const std::string keyPath = parent + "\\" + name;
    const CRegistryAccess key(UserAbsolute, keyPath.c_str());

    std::vector<std::string> values;
    key.ListValues(values);
    for (const std::string& value : values) key.DeleteValue(value);

    std::vector<std::string> subkeys;
    key.ListSubkeys(subkeys);
    for (const std::string& subkey : subkeys)
        if (!IsProtectedUserKey(keyPath + "\\" + subkey)) ClearUserKey(keyPath, subkey);

    // The key goes only once nothing is left below it, which a protected key prevents.
    if (!IsProtectedUserKey(keyPath))
        CRegistryAccess(UserAbsolute, parent.c_str()).DeleteSubkey(name);
    return true;
}
