// The property set streams of structured storage files: numbers and byte blocks by id.
#include "gifloom/imaging/flashpix/property_set.h"

#include <set>

#include "gifloom/imaging/common/ImagingError.h"

namespace imaging {
namespace {

// Value types, the low word of a value's first four bytes.
constexpr std::uint32_t kI2 = 2, kI4 = 3, kUi2 = 18, kUi4 = 19, kBlob = 0x41;
// Byte order mark, version, system, class id, section count; then the first section's
// format id and offset.
constexpr std::size_t kHeaderSize = 28;
constexpr std::size_t kSectionListEntry = 20;

std::uint32_t U32(const std::string& s, std::size_t at) {
    if (at > s.size() || s.size() - at < 4) throw ImagingError("the property set is cut short");
    const auto* p = reinterpret_cast<const unsigned char*>(s.data() + at);
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t U16(const std::string& s, std::size_t at) {
    return static_cast<std::uint16_t>(U32(s, at) & 0xFFFF);
}

}  // namespace

PropertySet PropertySet::Parse(const std::string& stream) {
    if (stream.size() < kHeaderSize + kSectionListEntry || U16(stream, 0) != 0xFFFE)
        throw ImagingError("the property set is not readable");
    if (U32(stream, 24) < 1) throw ImagingError("the property set has no section");
    const std::size_t section = U32(stream, kHeaderSize + 16);
    const std::uint32_t sectionSize = U32(stream, section);
    if (sectionSize > stream.size() - section) throw ImagingError("the property set is cut short");
    const std::string body = stream.substr(section, sectionSize);
    const std::uint32_t count = U32(body, 4);
    // Each property takes 8 bytes of the index at least, so a forged count ends here.
    if (count > (body.size() - 8) / 8) throw ImagingError("the property set is cut short");
    PropertySet set;
    // Entries may point anywhere in the section, so many of them could name one large
    // value: what the set copies and holds is bounded by the section itself, which honest
    // sets (each value stored once) never exceed. A repeated id would copy over an earlier
    // value and is refused as well.
    std::size_t copied = 0;
    std::set<std::uint32_t> ids;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t id = U32(body, 8 + 8 * i);
        const std::size_t at = U32(body, 12 + 8 * i);
        if (!ids.insert(id).second)
            throw ImagingError("the property set names property " + std::to_string(id) + " twice");
        switch (U32(body, at) & 0xFFFF) {
            case kI2:
                set.integers_[id] = static_cast<std::int16_t>(U16(body, at + 4));
                break;
            case kUi2:
                set.integers_[id] = U16(body, at + 4);
                break;
            case kI4:
                set.integers_[id] = static_cast<std::int32_t>(U32(body, at + 4));
                break;
            case kUi4:
                set.integers_[id] = U32(body, at + 4);
                break;
            case kBlob: {
                const std::uint32_t length = U32(body, at + 4);
                if (length > body.size() - (at + 8))
                    throw ImagingError("the property set is cut short");
                copied += length;
                if (copied > body.size())
                    throw ImagingError("the property set's values take more bytes than it holds");
                set.blobs_[id] = body.substr(at + 8, length);
                break;
            }
            default:
                break;
        }
    }
    return set;
}

std::optional<std::int64_t> PropertySet::Integer(std::uint32_t id) const {
    const auto it = integers_.find(id);
    if (it == integers_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> PropertySet::Blob(std::uint32_t id) const {
    const auto it = blobs_.find(id);
    if (it == blobs_.end()) return std::nullopt;
    return it->second;
}

}  // namespace imaging
