// Temporary folders and scoped environment for tests.
#include "tests/support/TempFolder.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace test {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "gifloom-test-XXXXXX").string();
    // mkdtemp replaces the six X in place with a name not yet taken, so pattern holds the real
    // path afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    // Taking an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

fs::path TempFolder::Write(const std::string& name, const std::string& bytes) const {
    const fs::path file = path_ / name;
    fs::create_directories(file.parent_path());
    // The unnamed stream closes at the end of this statement, so the bytes are handed to the file
    // before its path is returned.
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // Copied before setenv, which may invalidate the pointer; old_ stays without a value when the
    // variable was unset.
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (old_)
        setenv(name_.c_str(), old_->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

// root_ is declared first, so it is made under the former TMPDIR and removed only after both
// variables are restored.
IsolatedEnvironment::IsolatedEnvironment()
    : registry_("LUMICRATE_REGISTRY_DIR", (root_.path() / "registry").string()),
      tmp_("TMPDIR", (root_.path() / "tmp").string()) {
    fs::create_directories(RegistryDir());
    fs::create_directories(TempDir());
}

fs::path Fixture(const std::string& name) { return fs::path(GIFLOOM_FIXTURES) / name; }

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::set<std::string> NamesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

std::set<std::string> NamesButScratchIn(const fs::path& folder) {
    std::set<std::string> names = NamesIn(folder);
    std::erase_if(names, [](const std::string& name) { return name.starts_with(".gifloom-"); });
    return names;
}

}  // namespace test
