// The manifest of a divided GIF: its pages, their delays and its loop count, as JSON.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "gifloom/animation/animation_rules.h"

namespace animation {

struct ManifestPage {
    // A page's file: as written, a name in the manifest's folder; as read, that name with the
    // manifest's folder before it.
    std::string file;
    int delayMs = 0;  // 0 to kMaxManifestDelayMs
};

struct Manifest {
    std::string source;  // the divided GIF's file name; written, not needed to read
    int loopCount = -1;  // the loop block's count (0: for ever); -1: none, the GIF plays once
    std::vector<ManifestPage> pages;
};

// A manifest is read no further than this: 65535 pages of 256 bytes each.
inline constexpr std::size_t kMaxManifestBytes = std::size_t{16} << 20;

// A page's delay is what a GIF holds.
inline constexpr int kMaxManifestDelayMs = kMaxGifDelaySteps * kGifDelayStepMs;

// The manifest as JSON: {"source", "loop" (null when loopCount is -1), "pages": [{"file",
// "delay_ms"}]}. A name that is not UTF-8 (file names on Linux are bytes) cannot be a JSON
// string as it is: it is shown with U+FFFD for each bad byte, and "<key>_hex" holds its
// exact bytes in hex, which the reader takes in its place.
std::string ManifestText(const Manifest& manifest);

// A manifest that cannot be used; what() names the file and says why.
class UnusableManifest : public std::runtime_error {
public:
    UnusableManifest(const std::string& path, const std::string& why)
        : std::runtime_error(path + ": " + why) {}
};

// Reads the manifest at path. Reading stops at the page after maxPages, which throws
// PagesRefused (animation.h) naming path, so a huge manifest is never held whole. Throws
// UnusableManifest when the file cannot be read, is no regular file, is longer than
// kMaxManifestBytes, is not such a JSON object, has no page, or
// holds a name, delay or loop count outside the rules above; a name outside the manifest's
// folder (absolute, with "..", or led out by a link: NamesWithin) among them. Each page's
// name is pinned (PinName) to the file it named as it was read, so that a link or file put
// in its place afterwards is refused rather than read.
Manifest ReadManifest(const std::string& path, std::size_t maxPages);

}  // namespace animation
