// Clearing the suite's two cache folders below CachePath.
#pragma once

#include <ostream>

// Deletes everything inside CachePath/LcCache and then CachePath/LcDevCache: files, hidden
// files, sub-folders, and symbolic links as links (never what they point to). The folders
// themselves stay. CachePath is read from the user's version key for each folder; when it
// is empty the folder is skipped. A cache folder that is itself a symbolic link is left
// alone. Deletions that fail are reported on errors and passed over. False when one did.
bool ClearCacheFolders(std::ostream& errors);
