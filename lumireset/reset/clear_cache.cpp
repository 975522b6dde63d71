// Clearing the suite's two cache folders below CachePath.
#include "lumireset/reset/clear_cache.h"

#include <string>

#include "lumireset/registry/RegistryAccess.h"
#include "platform/DeleteTree.h"

bool ClearCacheFolders(std::ostream& errors) {
    bool cleared = true;
    for (const char* folder : {"/LcCache", "/LcDevCache"}) {
        const std::string cachePath = CRegistryAccess(UserVersion, "").GetString("CachePath");
        if (cachePath.empty()) continue;
        // The folder is entered without following a link, so a link put in its place
        // cannot lead the deletion elsewhere; entries that vanish meanwhile are passed over.
        std::string error;
        if (!DeleteFolderContents(cachePath + folder, &error)) {
            errors << "cannot clear " << error << '\n';
            cleared = false;
        }
    }
    return cleared;
}
