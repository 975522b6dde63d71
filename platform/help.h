// Showing a help file.
#pragma once

#include <string>

// Opens the help file with the desktop's handler for its type. False when there is no such
// file or nothing could open it.
bool OpenHelpFile(const std::string& path);
