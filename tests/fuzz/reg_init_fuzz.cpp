// Fuzz target: the defaults file RegInit.dat applied to a settings store of its own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "lumireset/registry/restore_defaults.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("LUMICRATE_REGISTRY_DIR", (fuzz::ScratchFolder() + "/registry").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    RestoreDefaults(fuzz::WriteScratchFile("RegInit.dat", data, size));
    return 0;
}
