// A failed read of libvips's, told in our words: damaged, too large, unsupported, or memory.
#pragma once

#include <string>

#include <vips/vips8>

namespace imaging {

// Turns a libvips failure into an ImagingError naming the file; clears libvips's error text.
[[noreturn]] void ThrowVipsError(const std::string& path, const vips::VError& error);

}  // namespace imaging
