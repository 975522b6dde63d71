// The error every failing picture operation throws.
#pragma once

#include <stdexcept>
#include <string>

namespace imaging {

// Callers show the description less its first ten characters, so every description
// starts with this fixed prefix of exactly ten characters.
inline constexpr char kErrorPrefix[] = "[imaging] ";
static_assert(sizeof(kErrorPrefix) - 1 == 10);

class ImagingError : public std::runtime_error {
public:
    explicit ImagingError(const std::string& message)
        : std::runtime_error(kErrorPrefix + message) {}
    // The text a user sees: the description without its prefix.
    std::string UserText() const { return std::string(what()).substr(10); }
};

}  // namespace imaging
