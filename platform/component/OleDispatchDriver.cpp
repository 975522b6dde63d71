// Component objects: the class id found in the settings store, the library loaded with dlopen.
#include "platform/component/OleDispatchDriver.h"

#include <dlfcn.h>

#include <algorithm>
#include <vector>

#include "platform/component/component_abi.h"
#include "platform/registry/Registry.h"

namespace {

// The library path registered for the class, or "" when there is none.
std::string ServerPath(const std::string& classId) {
    const std::string keyName = "SOFTWARE\\Classes\\CLSID\\" + classId + "\\InprocServer32";
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return {};
    DWORD type = 0;
    DWORD size = 0;
    std::string path;
    if (RegQueryValueExA(key, "", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ) && size > 0) {
        std::vector<BYTE> data(size);
        if (RegQueryValueExA(key, "", nullptr, &type, data.data(), &size) == ERROR_SUCCESS)
            path.assign(reinterpret_cast<const char*>(data.data()),
                        std::find(data.begin(), data.begin() + size, BYTE{0}) - data.begin());
    }
    RegCloseKey(key);
    return path;
}

}  // namespace

// The library stays loaded once an object has come from it: an object's code may still be
// running (a thread of its own) after the last release.
bool COleDispatchDriver::CreateDispatch(const std::string& classId) {
    ReleaseDispatch();
    const std::string path = ServerPath(classId);
    if (path.empty()) return false;
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return false;
    auto create = reinterpret_cast<LcCreateObjectFn>(dlsym(library, kLcCreateObject));
    void* invoke = dlsym(library, kLcInvoke);
    void* release = dlsym(library, kLcRelease);
    void* object = create && invoke && release ? create(classId.c_str()) : nullptr;
    if (!object) {
        dlclose(library);
        return false;
    }
    object_ = object;
    invoke_ = invoke;
    release_ = release;
    return true;
}

void COleDispatchDriver::ReleaseDispatch() {
    if (!object_) return;
    void* object = object_;
    object_ = nullptr;
    reinterpret_cast<LcReleaseFn>(release_)(object);
}

std::optional<std::int32_t> COleDispatchDriver::InvokeMethod(
    DISPID id, std::span<const DispatchArgument> args) {
    if (!object_) return std::nullopt;
    std::vector<LcVariant> variants;
    variants.reserve(args.size());
    for (const DispatchArgument& arg : args) {
        if (const auto* number = std::get_if<std::int32_t>(&arg))
            variants.push_back({LC_VT_I4, *number, nullptr});
        else
            variants.push_back({LC_VT_BSTR, 0, std::get<std::string>(arg).c_str()});
    }
    LcVariant result{LC_VT_EMPTY, 0, nullptr};
    const auto invoke = reinterpret_cast<LcInvokeFn>(invoke_);
    if (invoke(object_, id, variants.data(), static_cast<std::int32_t>(variants.size()), &result) !=
        0)
        return std::nullopt;
    if (result.type != LC_VT_I4) return std::nullopt;
    return result.i4;
}
