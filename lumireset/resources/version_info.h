// Lumireset's version block.
#pragma once

namespace lumireset {

struct VersionInfo {
    const char* fileDescription;
    const char* fileVersion;
    const char* productName;
    const char* productVersion;
};

// The file description keeps its trailing blank.
inline constexpr VersionInfo kVersionInfo = {"Lumicrate Initialization Program ", "4, 1, 0, 16170",
                                             "Lumicrate", "4.1"};

}  // namespace lumireset
