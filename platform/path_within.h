// Whether a name that someone else gave stays within a folder, links followed.
#pragma once

#include <filesystem>

// True when name, read from a file in folder, names something in folder or below it: a
// relative name with no ".." among its parts, which no link on its way (the last part's own
// included) leads out of the folder, whether or not what it names exists, so that the
// answer tells nothing of files outside. A name holding a NUL byte is refused: the system
// would open only the part before it.
bool StaysWithin(const std::filesystem::path& folder, const std::filesystem::path& name);
