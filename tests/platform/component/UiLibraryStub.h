// Registering the stand-in UI library component for a test, and reading what it was asked.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"

namespace test {

inline constexpr const char* kUiLibClassId = "{14A55B35-246A-11D3-B1D5-00105A1F4184}";

// Registers the stub library under the class id in the test's settings store, and sends its
// log to a file of the test's own; answer is what Attach returns.
class UiLibraryStub {
public:
    explicit UiLibraryStub(const std::filesystem::path& folder, int answer = 0,
                           const std::string& classId = kUiLibClassId);
    // The calls made, one line each.
    std::vector<std::string> Calls() const;

private:
    std::filesystem::path log_;
    ScopedEnv logEnv_;
    ScopedEnv answerEnv_;
};

// Sets a value under HKEY_LOCAL_MACHINE\<key>, creating the key.
void SetMachineValue(const std::string& key, const std::string& name, unsigned type,
                     const std::string& bytes);
void SetMachineNumber(const std::string& key, const std::string& name, unsigned number);

}  // namespace test
