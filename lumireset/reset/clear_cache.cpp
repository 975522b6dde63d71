// Clearing the suite's two cache folders below CachePath.
#include "lumireset/reset/clear_cache.h"

#include <filesystem>
#include <string>
#include <vector>

#include "lumireset/registry/RegistryAccess.h"
#include "platform/DeleteTree.h"

namespace {

void ClearFolder(const std::filesystem::path& folder, std::ostream& errors) {
    namespace fs = std::filesystem;
    // Only the folder itself may be reached through a link; what is inside is deleted as it
    // is, links included. A missing folder has nothing to clear.
    std::vector<fs::path> entries;
    std::error_code failed;
    for (fs::directory_iterator it(folder, failed), end; !failed && it != end; it.increment(failed))
        entries.push_back(it->path());
    for (const fs::path& entry : entries) {
        std::error_code gone;
        if (!fs::exists(fs::symlink_status(entry, gone))) continue;
        std::string error;
        if (!DeleteTree(entry, &error)) errors << "cannot delete " << error << '\n';
    }
}

}  // namespace

void ClearCacheFolders(std::ostream& errors) {
    for (const char* folder : {"/LcCache", "/LcDevCache"}) {
        const std::string cachePath = CRegistryAccess(UserVersion, "").GetString("CachePath");
        if (cachePath.empty()) continue;
        ClearFolder(cachePath + folder, errors);
    }
}
