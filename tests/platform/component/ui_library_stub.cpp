// A stand-in UI library component for tests: logs each call and answers as the test says.
//
// UILIB_STUB_LOG names a file that gets one line per call ("create <class id>",
// "invoke <dispatch id> <arguments...>", "release"); UILIB_STUB_ANSWER is the number that
// Attach returns (0 when unset).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/component/component_abi.h"

namespace {

struct Object {
    int references = 1;
};

void Log(const std::string& line) {
    const char* path = std::getenv("UILIB_STUB_LOG");
    if (!path) return;
    if (FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void* LcCreateObject(const char* classId) {
    Log(std::string("create ") + classId);
    return new Object;
}

extern "C" __attribute__((visibility("default"))) std::int32_t LcInvoke(void* /*object*/,
                                                                        std::int32_t dispatchId,
                                                                        const LcVariant* args,
                                                                        std::int32_t count,
                                                                        LcVariant* result) {
    std::string line = "invoke " + std::to_string(dispatchId);
    for (std::int32_t i = 0; i < count; ++i) {
        if (args[i].type == LC_VT_I4)
            line += " i4:" + std::to_string(args[i].i4);
        else if (args[i].type == LC_VT_BSTR)
            line += std::string(" str:") + args[i].str;
    }
    Log(line);
    if (dispatchId != 1) return 1;
    const char* answer = std::getenv("UILIB_STUB_ANSWER");
    *result = {LC_VT_I4, answer ? std::atoi(answer) : 0, nullptr};
    return 0;
}

extern "C" __attribute__((visibility("default"))) void LcRelease(void* object) {
    Log("release");
    delete static_cast<Object*>(object);
}
