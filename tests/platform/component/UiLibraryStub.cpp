// The stand-in UI library's registration and log.
#include "tests/platform/component/UiLibraryStub.h"

#include <fstream>
#include <stdexcept>

#include "platform/registry/Registry.h"

namespace test {

// Points the class id at the stub library and hands the library its log path and answer through
// environment variables, which it reads at each call. Calls then reads back what the library
// wrote. The log path has to be initialised before the variable made from it, which the order of
// the members ensures.
UiLibraryStub::UiLibraryStub(const std::filesystem::path& folder, int answer,
                             const std::string& classId)
    : log_(folder / "uilib.log"),
      logEnv_("UILIB_STUB_LOG", log_.string()),
      answerEnv_("UILIB_STUB_ANSWER", std::to_string(answer)) {
    const std::string library = UILIB_STUB_LIBRARY;
    SetMachineValue("SOFTWARE\\Classes\\CLSID\\" + classId + "\\InprocServer32", "", REG_SZ,
                    library + '\0');
}

// Reads the file afresh each time; before the first logged call there is no file, and the list is
// empty.
std::vector<std::string> UiLibraryStub::Calls() const {
    std::vector<std::string> lines;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void SetMachineValue(const std::string& key, const std::string& name, unsigned type,
                     const std::string& bytes) {
    HKEY handle = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, "", REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &handle, nullptr) != ERROR_SUCCESS)
        throw std::runtime_error("cannot create " + key);
    const LONG result =
        RegSetValueExA(handle, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                       static_cast<DWORD>(bytes.size()));
    // The key is closed before the result is looked at, so a throw leaves no handle open.
    RegCloseKey(handle);
    if (result != ERROR_SUCCESS) throw std::runtime_error("cannot set " + name);
}

void SetMachineNumber(const std::string& key, const std::string& name, unsigned number) {
    const DWORD value = number;
    // The value's four bytes go in as they lie in memory, with no NUL added.
    SetMachineValue(key, name, REG_DWORD,
                    std::string(reinterpret_cast<const char*>(&value), sizeof value));
}

}  // namespace test
