// A connection to a component object created by class id, whose methods are called by number.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

using DISPID = std::int32_t;
// An argument of a call: a number (a long) or a string.
using DispatchArgument = std::variant<std::int32_t, std::string>;

// The class id is looked up in HKEY_LOCAL_MACHINE under the key
// SOFTWARE\Classes\CLSID\{...}\InprocServer32, whose default value names the shared
// library that makes the object.
// The driver holds at most one object and releases it once: when told to, or when it goes.
class COleDispatchDriver {
public:
    COleDispatchDriver() = default;
    ~COleDispatchDriver() { ReleaseDispatch(); }
    COleDispatchDriver(const COleDispatchDriver&) = delete;
    COleDispatchDriver& operator=(const COleDispatchDriver&) = delete;

    // False, and nothing held, when the class is not registered, its library does not load
    // or does not make the object.
    bool CreateDispatch(const std::string& classId);
    void ReleaseDispatch();
    bool HasDispatch() const { return object_ != nullptr; }

    // Calls a method that returns a long. None when nothing is held or the call failed.
    std::optional<std::int32_t> InvokeMethod(DISPID id, std::span<const DispatchArgument> args);

private:
    void* object_ = nullptr;
    void* invoke_ = nullptr;
    void* release_ = nullptr;
};
