// Walking the scans of a progressive JPEG: their count, and the ones a 1/8 scale decode uses.
#include "gifloom/imaging/jpeg/jpeg_scans.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <set>

namespace imaging {
namespace {

constexpr unsigned char kSoi = 0xD8, kEoi = 0xD9, kSos = 0xDA, kSofProgressive = 0xC2;

bool IsStandalone(unsigned char marker) {
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);  // TEM, RSTn
}

bool IsFrameHeader(unsigned char marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The end of the entropy-coded data that starts at from: the next marker that is not a
// stuffed 0xFF 0x00, a restart marker or fill bytes. npos when the file ends first.
std::size_t EndOfScanData(const std::string& bytes, std::size_t from) {
    const char* data = bytes.data();
    while (from + 1 < bytes.size()) {
        const void* hit = std::memchr(data + from, 0xFF, bytes.size() - from - 1);
        if (!hit) return std::string::npos;
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
        const auto next = static_cast<unsigned char>(bytes[at + 1]);
        if (next == 0x00 || next == 0xFF || (next >= 0xD0 && next <= 0xD7)) {
            from = at + 1;
            continue;
        }
        return at;
    }
    return std::string::npos;
}

// One marker segment: [at, end) covers the marker, its header and, for a scan, its
// entropy-coded data; the header's own bytes (after the length) are body[0, length).
struct Segment {
    unsigned char marker = 0;
    std::size_t at = 0, end = 0;
    const unsigned char* body = nullptr;
    std::size_t length = 0;
};

// Calls visit(segment) for each segment after the start marker, the end marker included,
// while visit returns true. Returns true only when the walk reached the end marker over
// well-formed segments.
template <typename Visit>
bool WalkSegments(const std::string& bytes, Visit&& visit) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() < 4 || data[0] != 0xFF || data[1] != kSoi) return false;
    std::size_t at = 2;
    while (at + 1 < bytes.size()) {
        if (data[at] != 0xFF) return false;
        const unsigned char marker = data[at + 1];
        if (marker == 0xFF) {  // fill byte before a marker
            ++at;
            continue;
        }
        if (marker == kEoi) return visit(Segment{marker, at, at + 2, nullptr, 0});
        if (IsStandalone(marker) || marker == kSoi) return false;
        if (at + 4 > bytes.size()) return false;
        const std::size_t length = (std::size_t{data[at + 2]} << 8) | data[at + 3];
        if (length < 2 || at + 2 + length > bytes.size()) return false;
        Segment segment{marker, at, at + 2 + length, data + at + 4, length - 2};
        if (marker == kSos) {
            segment.end = EndOfScanData(bytes, segment.end);
            if (segment.end == std::string::npos) return false;
        }
        if (!visit(segment)) return false;
        at = segment.end;
    }
    return false;
}

struct Component {
    int horizontal = 1, vertical = 1;  // sampling factors
};

// The components of a progressive frame header by id; false for any other frame.
bool ReadProgressiveFrame(const Segment& frame, std::map<int, Component>& components) {
    if (frame.marker != kSofProgressive || frame.length < 6) return false;
    const std::size_t count = frame.body[5];
    if (count < 1 || frame.length < 6 + 3 * count) return false;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char factors = frame.body[7 + 3 * i];
        components[frame.body[6 + 3 * i]] = {factors >> 4, factors & 15};
    }
    return true;
}

// The components that libjpeg, decoding at 1/8 scale, scales up through an inverse
// transform larger than 1x1 (its jdmaster.c rule: a component takes twice the size while
// the largest sampling factors stay multiples of its own times that size in both
// directions); those take AC coefficients, not only DC.
std::set<int> ComponentsShownFromAc(const std::map<int, Component>& components) {
    int maxH = 1, maxV = 1;
    for (const auto& [id, c] : components) {
        maxH = std::max(maxH, c.horizontal);
        maxV = std::max(maxV, c.vertical);
    }
    std::set<int> shown;
    for (const auto& [id, c] : components) {
        if (c.horizontal > 0 && c.vertical > 0 && maxH % (c.horizontal * 2) == 0 &&
            maxV % (c.vertical * 2) == 0)
            shown.insert(id);
    }
    return shown;
}

struct Scan {
    std::set<int> components;
    int spectralStart = 0;
    int approximationHigh = 0;
};

std::optional<Scan> ReadScanHeader(const Segment& segment) {
    if (segment.length < 1) return std::nullopt;
    const std::size_t count = segment.body[0];
    if (count < 1 || segment.length < 1 + 2 * count + 3) return std::nullopt;
    Scan scan;
    for (std::size_t i = 0; i < count; ++i) scan.components.insert(segment.body[1 + 2 * i]);
    scan.spectralStart = segment.body[1 + 2 * count];
    scan.approximationHigh = segment.body[3 + 2 * count] >> 4;
    return scan;
}

}  // namespace

std::optional<int> ProgressiveScanCount(const std::string& bytes) {
    bool progressive = false;
    int scans = 0;
    WalkSegments(bytes, [&](const Segment& segment) {
        if (IsFrameHeader(segment.marker)) {
            std::map<int, Component> components;
            progressive = ReadProgressiveFrame(segment, components);
            return progressive;
        }
        if (segment.marker == kSos) ++scans;
        return scans <= kMaxProgressiveScans;
    });
    if (!progressive) return std::nullopt;
    return scans;
}

std::optional<std::string> ScansForEighthScale(const std::string& bytes) {
    std::string out = bytes.substr(0, 2);
    std::map<int, Component> components;
    std::set<int> withAc, keepAll;
    bool progressive = false, complete = false;
    int scans = 0;
    const bool walked = WalkSegments(bytes, [&](const Segment& segment) {
        if (segment.marker == kEoi) {
            // Every component needs its AC scan, or its DC would be smoothed.
            complete = progressive && withAc.size() == components.size();
            out.append(bytes, segment.at, 2);
            return true;
        }
        if (IsFrameHeader(segment.marker)) {
            if (progressive || !ReadProgressiveFrame(segment, components)) return false;
            progressive = true;
            keepAll = ComponentsShownFromAc(components);
        }
        if (segment.marker != kSos) {
            out.append(bytes, segment.at, segment.end - segment.at);
            return true;
        }
        const std::optional<Scan> scan = ReadScanHeader(segment);
        if (!progressive || !scan || ++scans > kMaxProgressiveScans) return false;
        for (const int id : scan->components)
            if (!components.contains(id)) return false;
        const int first = *scan->components.begin();
        bool keep = scan->spectralStart == 0 || keepAll.contains(first);
        if (scan->spectralStart == 1 && scan->approximationHigh == 0 && !withAc.contains(first)) {
            withAc.insert(first);
            keep = true;
        }
        if (keep) out.append(bytes, segment.at, segment.end - segment.at);
        return true;
    });
    if (!walked || !complete) return std::nullopt;
    return out;
}

}  // namespace imaging
