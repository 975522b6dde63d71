// The registry calls over the settings store: handles, access rights and buffer rules.
#include "platform/registry/Registry.h"

#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/registry/KeyTree.h"
#include "platform/registry/Store.h"
#include "platform/registry/StoreCall.h"
#include "platform/registry/store_location.h"

// An open key: the store it lives in, its row and the rights it was opened with.
struct RegistryKey {
    bool machine = false;
    std::string store;
    std::int64_t id = KeyTree::kRoot;
    REGSAM access = 0;
};

namespace {

constexpr DWORD kMaxKeyName = 255;
constexpr DWORD kMaxValueName = 16383;
constexpr REGSAM kGenericRead = 0x80000000, kGenericWrite = 0x40000000, kGenericAll = 0x10000000;

std::mutex g_handlesLock;
std::unordered_set<HKEY> g_handles;

REGSAM Granted(REGSAM desired) {
    if (desired & (MAXIMUM_ALLOWED | kGenericAll)) desired |= KEY_ALL_ACCESS;
    if (desired & kGenericRead) desired |= KEY_READ;
    if (desired & kGenericWrite) desired |= KEY_WRITE;
    return desired;
}

// A copy of the handle's key, so a concurrent close cannot pull it away mid-call.
std::optional<RegistryKey> Resolve(HKEY key) {
    if (key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER) {
        const bool machine = key == HKEY_LOCAL_MACHINE;
        return RegistryKey{machine, StorePath(machine), KeyTree::kRoot, KEY_ALL_ACCESS};
    }
    std::lock_guard lock(g_handlesLock);
    if (!g_handles.contains(key)) return std::nullopt;
    return *key;
}

HKEY NewHandle(const RegistryKey& from, std::int64_t id, REGSAM access) {
    auto* handle = new RegistryKey{from.machine, from.store, id, Granted(access)};
    std::lock_guard lock(g_handlesLock);
    g_handles.insert(handle);
    return handle;
}

// A key path below a key: components between backslashes. Trailing backslashes are
// ignored and a run of them inside counts as one, as Windows' own API takes them; a
// leading one is refused.
std::optional<std::vector<std::string_view>> SplitPath(const char* path) {
    std::vector<std::string_view> parts;
    std::string_view rest(path ? path : "");
    while (!rest.empty() && rest.back() == '\\') rest.remove_suffix(1);
    if (rest.empty()) return parts;
    if (rest.front() == '\\') return std::nullopt;
    while (true) {
        const auto cut = rest.find('\\');
        const std::string_view part = rest.substr(0, cut);
        if (part.size() > kMaxKeyName) return std::nullopt;
        if (!part.empty()) parts.push_back(part);
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
    }
    return parts;
}

std::string_view NameOf(const char* name) {
    return name ? std::string_view(name) : "";
}

// Copies a name and its NUL into a caller's buffer of *size characters; ERROR_MORE_DATA
// when it does not fit. On success *size is the length without the NUL.
LONG CopyName(const std::string& name, char* buffer, DWORD* size) {
    if (name.size() >= *size) return ERROR_MORE_DATA;
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    *size = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// Copies value data, or only reports its size when data is null.
LONG CopyData(const std::string& bytes, BYTE* data, DWORD* size) {
    if (!size) return ERROR_SUCCESS;
    const auto needed = static_cast<DWORD>(bytes.size());
    if (data && *size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    if (data) std::memcpy(data, bytes.data(), bytes.size());
    *size = needed;
    return ERROR_SUCCESS;
}

void PutTime(std::int64_t written, FILETIME* time) {
    if (!time) return;
    time->dwLowDateTime = static_cast<DWORD>(written & 0xFFFFFFFF);
    time->dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(written) >> 32);
}

// Runs one call as one transaction on the key's store; body gets the tree and the key's
// id and returns the call's result. The key must still exist and the handle must hold
// the rights asked for. Store failures become their result codes, never exceptions.
template <typename Body>
LONG OnKey(HKEY handle, REGSAM needs, bool writes, Body body) {
    try {
        const std::optional<RegistryKey> key = Resolve(handle);
        if (!key) return ERROR_INVALID_HANDLE;
        if ((key->access & needs) != needs) return ERROR_ACCESS_DENIED;
        StoreCall call(key->store, writes);
        KeyTree tree(call.Db());
        if (!tree.Exists(key->id)) return ERROR_KEY_DELETED;
        const LONG result = body(tree, *key);
        if (result == ERROR_SUCCESS) call.Commit();
        return result;
    } catch (const StoreError& e) {
        return e.code;
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

// Walks parts down from a key; the id of the last one, or nothing when one is missing.
std::optional<std::int64_t> Walk(KeyTree& tree, std::int64_t from,
                                 const std::vector<std::string_view>& parts) {
    std::optional<std::int64_t> at = from;
    for (const std::string_view part : parts) {
        at = tree.Child(*at, part);
        if (!at) break;
    }
    return at;
}

}  // namespace

LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD, REGSAM desired, HKEY* result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    const auto parts = SplitPath(subKey);
    if (!parts) return ERROR_BAD_PATHNAME;
    HKEY opened = nullptr;
    const LONG status = OnKey(key, 0, false, [&](KeyTree& tree, const RegistryKey& base) -> LONG {
        const auto id = Walk(tree, base.id, *parts);
        if (!id) return ERROR_FILE_NOT_FOUND;
        opened = NewHandle(base, *id, desired);
        return ERROR_SUCCESS;
    });
    if (status == ERROR_SUCCESS)
        *result = opened;
    else if (opened)
        RegCloseKey(opened);
    return status;
}

LONG RegCreateKeyExA(HKEY key, const char* subKey, DWORD reserved, const char* keyClass,
                     DWORD options, REGSAM desired, void*, HKEY* result, DWORD* disposition) {
    if (!result) return ERROR_BADKEY;
    *result = nullptr;
    if (reserved != 0 || options != REG_OPTION_NON_VOLATILE) return ERROR_INVALID_PARAMETER;
    const auto parts = SplitPath(subKey);
    if (!parts) return ERROR_BAD_PATHNAME;
    HKEY made = nullptr;
    const LONG status = OnKey(key, 0, true, [&](KeyTree& tree, const RegistryKey& base) -> LONG {
        // As on the system this stands in for, the parent handle's rights are not asked.
        std::int64_t at = base.id;
        bool created = false;
        for (std::size_t i = 0; i < parts->size(); ++i) {
            if (const auto child = tree.Child(at, (*parts)[i])) {
                at = *child;
                continue;
            }
            const bool last = i + 1 == parts->size();
            at = tree.AddChild(at, (*parts)[i], last ? NameOf(keyClass) : "");
            created = true;
        }
        if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        made = NewHandle(base, at, desired);
        return ERROR_SUCCESS;
    });
    // The handle counts only once its key is committed.
    if (status == ERROR_SUCCESS)
        *result = made;
    else if (made)
        RegCloseKey(made);
    return status;
}

LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* dataSize) {
    if (reserved || (data && !dataSize)) return ERROR_INVALID_PARAMETER;
    return OnKey(key, KEY_QUERY_VALUE, false, [&](KeyTree& tree, const RegistryKey& at) -> LONG {
        const auto value = tree.Find(at.id, NameOf(valueName));
        if (!value) return ERROR_FILE_NOT_FOUND;
        if (type) *type = value->type;
        return CopyData(value->data, data, dataSize);
    });
}

LONG RegSetValueExA(HKEY key, const char* valueName, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD dataSize) {
    if (reserved != 0) return ERROR_INVALID_PARAMETER;
    if (!data && dataSize != 0) return ERROR_NOACCESS;
    const std::string_view name = NameOf(valueName);
    if (name.size() > kMaxValueName) return ERROR_INVALID_PARAMETER;
    const std::string_view bytes(reinterpret_cast<const char*>(data), data ? dataSize : 0);
    return OnKey(key, KEY_SET_VALUE, true, [&](KeyTree& tree, const RegistryKey& at) -> LONG {
        tree.Set(at.id, name, type, bytes);
        return ERROR_SUCCESS;
    });
}

LONG RegEnumKeyExA(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD* reserved,
                   char* keyClass, DWORD* classSize, FILETIME* lastWriteTime) {
    if (!name || !nameSize || reserved || (keyClass && !classSize)) return ERROR_INVALID_PARAMETER;
    return OnKey(
        key, KEY_ENUMERATE_SUB_KEYS, false, [&](KeyTree& tree, const RegistryKey& at) -> LONG {
            const auto sub = tree.SubkeyAt(at.id, index);
            if (!sub) return ERROR_NO_MORE_ITEMS;
            if (keyClass && sub->keyClass.size() >= *classSize) return ERROR_MORE_DATA;
            if (const LONG copied = CopyName(sub->name, name, nameSize); copied != ERROR_SUCCESS)
                return copied;
            if (keyClass) CopyName(sub->keyClass, keyClass, classSize);
            PutTime(sub->written, lastWriteTime);
            return ERROR_SUCCESS;
        });
}

LONG RegEnumValueA(HKEY key, DWORD index, char* valueName, DWORD* valueNameSize, DWORD* reserved,
                   DWORD* type, BYTE* data, DWORD* dataSize) {
    if (!valueName || !valueNameSize || reserved || (data && !dataSize))
        return ERROR_INVALID_PARAMETER;
    return OnKey(key, KEY_QUERY_VALUE, false, [&](KeyTree& tree, const RegistryKey& at) -> LONG {
        const auto value = tree.ValueAt(at.id, index);
        if (!value) return ERROR_NO_MORE_ITEMS;
        // When the name or the data does not fit, only the type and the data's size are
        // given, and neither buffer is touched.
        if (type) *type = value->type;
        const bool nameFits = value->name.size() < *valueNameSize;
        const bool dataFits = !data || *dataSize >= value->data.size();
        if (!nameFits || !dataFits) {
            if (dataSize) *dataSize = static_cast<DWORD>(value->data.size());
            return ERROR_MORE_DATA;
        }
        CopyName(value->name, valueName, valueNameSize);
        return CopyData(value->data, data, dataSize);
    });
}

LONG RegDeleteKeyA(HKEY key, const char* subKey) {
    if (!subKey) return ERROR_INVALID_PARAMETER;
    const auto parts = SplitPath(subKey);
    if (!parts) return ERROR_BAD_PATHNAME;
    return OnKey(key, 0, true, [&](KeyTree& tree, const RegistryKey& base) -> LONG {
        const auto id = Walk(tree, base.id, *parts);
        if (!id) return ERROR_FILE_NOT_FOUND;
        // Neither a root nor a key that still has subkeys can go.
        if (*id == KeyTree::kRoot || tree.SubkeyCount(*id) != 0) return ERROR_ACCESS_DENIED;
        tree.Remove(*id);
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteValueA(HKEY key, const char* valueName) {
    return OnKey(key, KEY_SET_VALUE, true, [&](KeyTree& tree, const RegistryKey& at) -> LONG {
        return tree.Erase(at.id, NameOf(valueName)) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

LONG RegQueryInfoKeyA(HKEY key, char* keyClass, DWORD* classSize, DWORD* reserved, DWORD* subKeys,
                      DWORD* maxSubKeyLen, DWORD* maxClassLen, DWORD* values,
                      DWORD* maxValueNameLen, DWORD* maxValueLen, DWORD* securityDescriptor,
                      FILETIME* lastWriteTime) {
    if (reserved || (keyClass && !classSize)) return ERROR_INVALID_PARAMETER;
    return OnKey(key, KEY_QUERY_VALUE, false, [&](KeyTree& tree, const RegistryKey& at) -> LONG {
        const KeyTree::Info info = tree.Describe(at.id);
        if (keyClass) {
            if (const LONG copied = CopyName(info.keyClass, keyClass, classSize);
                copied != ERROR_SUCCESS) {
                *classSize = static_cast<DWORD>(info.keyClass.size());
                return copied;
            }
        } else if (classSize) {
            *classSize = static_cast<DWORD>(info.keyClass.size());
        }
        if (subKeys) *subKeys = info.subkeys;
        if (maxSubKeyLen) *maxSubKeyLen = info.maxSubkeyName;
        if (maxClassLen) *maxClassLen = info.maxClass;
        if (values) *values = info.values;
        if (maxValueNameLen) *maxValueNameLen = info.maxValueName;
        if (maxValueLen) *maxValueLen = info.maxValueData;
        if (securityDescriptor) *securityDescriptor = 0;
        PutTime(info.written, lastWriteTime);
        return ERROR_SUCCESS;
    });
}

LONG RegCloseKey(HKEY key) {
    if (key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER) return ERROR_SUCCESS;
    {
        std::lock_guard lock(g_handlesLock);
        if (g_handles.erase(key) == 0) return ERROR_INVALID_HANDLE;
    }
    delete key;
    return ERROR_SUCCESS;
}
