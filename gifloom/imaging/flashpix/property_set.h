// The property set streams of structured storage files: numbers and byte blocks by id.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace imaging {

// The first section of one property set stream. Only the value types that picture
// properties use are kept; other values are skipped.
class PropertySet {
public:
    // Throws ImagingError when the stream is not a property set or a value lies outside it.
    static PropertySet Parse(const std::string& stream);

    // An integer property (2- or 4-byte, signed or not); empty when it is absent or no
    // integer.
    std::optional<std::int64_t> Integer(std::uint32_t id) const;
    // A byte block property (VT_BLOB); empty when it is absent or no block.
    std::optional<std::string> Blob(std::uint32_t id) const;

private:
    std::map<std::uint32_t, std::int64_t> integers_;
    std::map<std::uint32_t, std::string> blobs_;
};

}  // namespace imaging
