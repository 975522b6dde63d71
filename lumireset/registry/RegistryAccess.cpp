// One settings key named by a scope and a subkey; each operation opens it, acts and closes it.
#include "lumireset/registry/RegistryAccess.h"

#include <algorithm>
#include <cstring>

#include "lumireset/resources/string_table.h"

namespace {

constexpr REGSAM kWriteRights = KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY |
                                KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY;      // 0x1F
constexpr REGSAM kReadRights = KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS;  // 0x9
constexpr const char* kKeyClass = "Application Global Data";
constexpr DWORD kStringBuffer = 260;
constexpr DWORD kValueNameBuffer = 261;
constexpr DWORD kKeyNameBuffer = 260;
constexpr std::size_t kLongestValueName = 16384;  // the registry's limit, with the NUL

// Closes a key when the operation that opened it ends, whichever way it ends.
class OpenKey {
public:
    OpenKey() = default;
    ~OpenKey() {
        if (key_) RegCloseKey(key_);
    }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    HKEY* Out() { return &key_; }
    HKEY Get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// Opens path below root for writing, creating it when missing.
bool OpenOrCreate(HKEY root, const std::string& path, HKEY* key) {
    if (RegOpenKeyExA(root, path.c_str(), 0, kWriteRights, key) == ERROR_SUCCESS) return true;
    return RegCreateKeyExA(root, path.c_str(), 0, kKeyClass, REG_OPTION_NON_VOLATILE, kWriteRights,
                           nullptr, key, nullptr) == ERROR_SUCCESS;
}

bool Store(const CRegistryAccess& access, const std::string& name, DWORD type, const void* data,
           DWORD size) {
    OpenKey key;
    if (!access.OpenForWrite(key.Out())) return false;
    return RegSetValueExA(key.Get(), name.c_str(), 0, type, static_cast<const BYTE*>(data), size) ==
           ERROR_SUCCESS;
}

}  // namespace

CRegistryAccess::CRegistryAccess(std::int32_t scope, const char* subkey)
    : Scope(scope), Subkey(subkey ? subkey : "") {}

CRegistryAccess::~CRegistryAccess() = default;

bool CRegistryAccess::Locate(HKEY* root, std::string* path) const {
    if (Scope < MachineVersion || Scope > UserAbsolute) return false;
    *root = Scope <= MachineAbsolute ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    const int form = (Scope - 1) % 3;  // 0 version, 1 product, 2 absolute
    if (form == 2) {
        *path = Subkey;
        return true;
    }
    // The names come from the string table at every open. An empty subkey names the base
    // itself, without a trailing backslash.
    *path = lumireset::LoadString(lumireset::IDS_PRODUCT_KEY);
    if (form == 0) *path += lumireset::LoadString(lumireset::IDS_VERSION_KEY);
    if (!Subkey.empty()) *path += "\\" + Subkey;
    return true;
}

bool CRegistryAccess::OpenForWrite(HKEY* key) const {
    HKEY root = nullptr;
    std::string path;
    return Locate(&root, &path) && OpenOrCreate(root, path, key);
}

bool CRegistryAccess::OpenForRead(HKEY* key) const {
    HKEY root = nullptr;
    std::string path;
    return Locate(&root, &path) &&
           RegOpenKeyExA(root, path.c_str(), 0, kReadRights, key) == ERROR_SUCCESS;
}

std::string CRegistryAccess::GetString(const std::string& valueName) const {
    OpenKey key;
    if (!OpenForRead(key.Out())) return "";
    char buffer[kStringBuffer];
    DWORD size = sizeof buffer;
    if (RegQueryValueExA(key.Get(), valueName.c_str(), nullptr, nullptr,
                         reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
        return "";
    // The text ends at its NUL, or at the end of the data when it has none.
    return std::string(buffer, strnlen(buffer, size));
}

bool CRegistryAccess::SetString(const std::string& valueName, const std::string& text) const {
    return Store(*this, valueName, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
}

bool CRegistryAccess::SetDword(const std::string& valueName, DWORD number) const {
    BYTE bytes[4];
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<BYTE>(number >> (8 * i));
    return Store(*this, valueName, REG_DWORD, bytes, sizeof bytes);
}

bool CRegistryAccess::DeleteValue(const std::string& valueName) const {
    OpenKey key;
    if (!OpenForWrite(key.Out())) return false;
    return RegDeleteValueA(key.Get(), valueName.c_str()) == ERROR_SUCCESS;
}

bool CRegistryAccess::ListValues(std::vector<std::string>& list) const {
    OpenKey key;
    if (!OpenForRead(key.Out())) return false;
    // Value names may be far longer than key names; a name that does not fit must not end
    // the listing, or clearing a key would leave it and every value after it behind.
    std::vector<char> name(kValueNameBuffer);
    for (DWORD index = 0;;) {
        DWORD size = static_cast<DWORD>(name.size());
        const LONG result =
            RegEnumValueA(key.Get(), index, name.data(), &size, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_MORE_DATA && name.size() < kLongestValueName) {
            name.resize(std::min<std::size_t>(name.size() * 2, kLongestValueName));
            continue;
        }
        if (result != ERROR_SUCCESS) return true;
        list.emplace_back(name.data(), size);
        ++index;
    }
}

bool CRegistryAccess::ListSubkeys(std::vector<std::string>& list) const {
    OpenKey key;
    if (!OpenForRead(key.Out())) return false;
    char name[kKeyNameBuffer];
    for (DWORD index = 0;; ++index) {
        DWORD size = sizeof name;
        if (RegEnumKeyExA(key.Get(), index, name, &size, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            return true;
        list.emplace_back(name, size);
    }
}

bool CRegistryAccess::DeleteSubkey(const std::string& name) const {
    OpenKey parent;
    if (!OpenForWrite(parent.Out())) return false;
    const std::string childPath = Subkey.empty() ? name : Subkey + "\\" + name;
    DWORD subkeys = 0;
    {
        OpenKey child;
        if (!CRegistryAccess(Scope, childPath.c_str()).OpenForWrite(child.Out())) return false;
        if (RegQueryInfoKeyA(child.Get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            return false;
    }
    if (subkeys != 0) return true;
    return RegDeleteKeyA(parent.Get(), name.c_str()) == ERROR_SUCCESS;
}
