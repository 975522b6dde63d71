// Temporary folders and a private settings store and temporary folder for each test.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace test {

// A fresh, empty folder that is removed with everything in it when this goes.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // Writes bytes to a file in the folder (sub-folders made as needed); returns its path.
    std::filesystem::path Write(const std::string& name, const std::string& bytes) const;

private:
    std::filesystem::path path_;
};

// Sets an environment variable for a scope and restores its former value (or absence).
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// A test's own world: an empty settings store and an empty system temporary folder, so
// that nothing a test does reaches the user's real files.
class IsolatedEnvironment {
public:
    IsolatedEnvironment();
    std::filesystem::path RegistryDir() const { return root_ / "registry"; }
    std::filesystem::path TempDir() const { return root_ / "tmp"; }
    const std::filesystem::path& Root() const { return root_.path(); }

private:
    TempFolder root_;
    ScopedEnv registry_;
    ScopedEnv tmp_;
};

// The folder of the small real files that tests read.
std::filesystem::path Fixture(const std::string& name);

// Reads a whole file as bytes ("" when it cannot be read).
std::string ReadFile(const std::filesystem::path& path);

// Every name in folder, hidden ones too.
std::set<std::string> NamesIn(const std::filesystem::path& folder);

// The names in folder but the hidden ".gifloom-" ones that a file being replaced passes
// through: kill -9 in the moment between linking the new file there and renaming it over
// the old one can leave it, and the next run in the folder removes it.
std::set<std::string> NamesButScratchIn(const std::filesystem::path& folder);

}  // namespace test
