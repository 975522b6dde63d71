// Gifloom's version block: who makes it and which version it is.
#pragma once

struct VersionBlock {
    const char* fileDescription;
    const char* fileVersion;
    const char* productName;
    const char* productVersion;
    const char* companyName;
};

inline constexpr VersionBlock kGifloomVersion{
    "Lumicrate AnimationGIF Tool", "1.2.0.14150", "Lumicrate", "4.0", "Veltro Corporation",
};
