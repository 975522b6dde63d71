// Cutting a progressive JPEG down to the scans that a decode at 1/8 scale uses.
#include "gifloom/imaging/jpeg_scans.h"

#include <cstddef>
#include <cstring>
#include <set>

namespace imaging {
namespace {

constexpr unsigned char kSoi = 0xD8, kEoi = 0xD9, kSos = 0xDA, kSofProgressive = 0xC2;

bool IsStandalone(unsigned char marker) {
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);  // TEM, RSTn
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

struct Scan {
    std::set<int> components;
    int spectralStart = 0;
    int approximationHigh = 0;
};

// The header of the scan whose segment (after its length) is at seg, of length bytes.
std::optional<Scan> ReadScanHeader(const unsigned char* seg, std::size_t length) {
    if (length < 1) return std::nullopt;
    const std::size_t count = seg[0];
    if (count < 1 || length < 1 + 2 * count + 3) return std::nullopt;
    Scan scan;
    for (std::size_t i = 0; i < count; ++i) scan.components.insert(seg[1 + 2 * i]);
    scan.spectralStart = seg[1 + 2 * count];
    scan.approximationHigh = seg[3 + 2 * count] >> 4;
    return scan;
}

}  // namespace

std::optional<std::string> ScansForEighthScale(const std::string& bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() < 4 || data[0] != 0xFF || data[1] != kSoi) return std::nullopt;
    std::string out = bytes.substr(0, 2);
    std::set<int> components, withAc;
    bool progressive = false;
    std::size_t at = 2;
    while (at + 1 < bytes.size()) {
        if (data[at] != 0xFF) return std::nullopt;
        const unsigned char marker = data[at + 1];
        if (marker == 0xFF) {  // fill byte before a marker
            ++at;
            continue;
        }
        if (marker == kEoi) {
            // Every component needs its AC scan, or its DC would be smoothed.
            if (!progressive || withAc != components) return std::nullopt;
            return out.append(bytes, at, 2);
        }
        if (IsStandalone(marker) || marker == kSoi) return std::nullopt;
        if (at + 4 > bytes.size()) return std::nullopt;
        const std::size_t length = (std::size_t{data[at + 2]} << 8) | data[at + 3];
        if (length < 2 || at + 2 + length > bytes.size()) return std::nullopt;
        const unsigned char* seg = data + at + 4;
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
            marker != 0xCC) {
            if (marker != kSofProgressive || progressive || length < 8) return std::nullopt;
            progressive = true;
            const std::size_t count = seg[5];
            if (length < 8 + 3 * count) return std::nullopt;
            for (std::size_t i = 0; i < count; ++i) components.insert(seg[6 + 3 * i]);
        }
        if (marker != kSos) {
            out.append(bytes, at, 2 + length);
            at += 2 + length;
            continue;
        }
        const std::optional<Scan> scan = ReadScanHeader(seg, length - 2);
        const std::size_t end = EndOfScanData(bytes, at + 2 + length);
        if (!progressive || !scan || end == std::string::npos) return std::nullopt;
        bool keep = scan->spectralStart == 0;
        if (scan->spectralStart == 1 && scan->approximationHigh == 0 &&
            !withAc.contains(*scan->components.begin())) {
            withAc.insert(*scan->components.begin());
            keep = true;
        }
        if (keep) out.append(bytes, at, end - at);
        at = end;
    }
    return std::nullopt;
}

}  // namespace imaging
