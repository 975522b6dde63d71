// One settings key named by a scope and a subkey; each operation opens it, acts and closes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/registry/Registry.h"

// Which root a CRegistryAccess addresses, and whether the product and version keys come first.
enum KeyScope : std::int32_t {
    MachineVersion = 1,   // HKEY_LOCAL_MACHINE, product key, version key, subkey
    MachineProduct = 2,   // HKEY_LOCAL_MACHINE, product key, subkey
    MachineAbsolute = 3,  // HKEY_LOCAL_MACHINE, subkey
    UserVersion = 4,
    UserProduct = 5,
    UserAbsolute = 6,
};

// No operation raises or shows anything: failures answer false or "". Any scope other than
// the six above makes every operation fail.
class CRegistryAccess {
public:
    // A null subkey counts as empty.
    CRegistryAccess(std::int32_t scope, const char* subkey);
    virtual ~CRegistryAccess();

    // Opens the key, creating it when missing, with query, set, create, enumerate and
    // notify rights. The caller closes the handle.
    bool OpenForWrite(HKEY* key) const;
    // Opens the key with query and enumerate rights; a missing key stays missing.
    bool OpenForRead(HKEY* key) const;

    // The value's text read into 260 bytes whatever its type; "" on any failure.
    std::string GetString(const std::string& valueName) const;
    // Stores text as REG_SZ, its terminating NUL counted.
    bool SetString(const std::string& valueName, const std::string& text) const;
    bool SetDword(const std::string& valueName, DWORD number) const;
    bool DeleteValue(const std::string& valueName) const;
    // Append the names to list (which is not emptied first) until the first enumeration
    // call that fails; true whenever the key could be opened.
    bool ListValues(std::vector<std::string>& list) const;
    bool ListSubkeys(std::vector<std::string>& list) const;
    // Removes the child name unless it still has subkeys (then true all the same). A
    // missing child is created first, so it is created and removed again.
    bool DeleteSubkey(const std::string& name) const;

private:
    bool Locate(HKEY* root, std::string* path) const;

    std::int32_t Scope;
    std::string Subkey;
};
