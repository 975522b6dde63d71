// Deleting a file or a whole folder without ever following a symbolic link out of it.
#pragma once

#include <filesystem>
#include <string>

// Deletes path: a file, a symbolic link (the link itself, never what it points to) or a
// folder with everything below it. Folders are entered through descriptors opened without
// following links, so a link swapped in meanwhile is removed, not followed. A folder of
// ours that forbids writing is opened up so its entries can go. True when nothing is left
// at path (a missing path included); otherwise false, with why in *error when given.
bool DeleteTree(const std::filesystem::path& path, std::string* error = nullptr);

// Deletes everything inside folder as DeleteTree would, and keeps folder itself. The folder
// is opened without following a link, so a link put in its place is refused, never
// emptied. True when folder is empty afterwards or does not exist.
bool DeleteFolderContents(const std::filesystem::path& folder, std::string* error = nullptr);
