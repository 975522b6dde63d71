// The C interface that a component library exports, so that it can be built by anyone.
#pragma once

#include <cstdint>

extern "C" {

enum LcVariantType : std::int32_t { LC_VT_EMPTY = 0, LC_VT_I4 = 3, LC_VT_BSTR = 8 };

// One argument or result: a 32-bit number or a UTF-8 string, as type says.
struct LcVariant {
    std::int32_t type;
    std::int32_t i4;
    const char* str;  // valid during the call only
};

// LcCreateObject(class id as "{...}"): a new object with one reference, or null when the
// library has no such class.
using LcCreateObjectFn = void* (*)(const char* classId);
// LcInvoke(object, dispatch id, arguments, their count, result): 0 when the method ran;
// any other value is the library's error code.
using LcInvokeFn = std::int32_t (*)(void* object, std::int32_t dispatchId, const LcVariant* args,
                                    std::int32_t count, LcVariant* result);
// LcRelease(object): drops the reference that LcCreateObject gave.
using LcReleaseFn = void (*)(void* object);
}

inline constexpr const char* kLcCreateObject = "LcCreateObject";
inline constexpr const char* kLcInvoke = "LcInvoke";
inline constexpr const char* kLcRelease = "LcRelease";
