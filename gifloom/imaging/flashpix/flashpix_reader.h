// FlashPix pictures: the highest-resolution subimage as a lazy libvips image, read tile
// by tile from the structured storage file.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include <vips/vips8>

#include "platform/RegularFile.h"

namespace imaging {

// What libvips-style "vips-loader" field FlashPix images carry.
inline constexpr char kFlashPixLoader[] = "fpxload";

// Whether the file of identity that path names, whose first bytes are head, is a
// structured storage file whose root says FlashPix picture. Reads the container's directory
// only; false for any other file, and when path names another file now.
bool IsFlashPixFile(const std::string& path, const FileIdentity& identity, const std::string& head);

// The picture at its highest resolution, nothing decoded yet: its tiles are read and
// decoded as libvips asks for areas of it. Throws ImagingError naming path when the file
// is not a FlashPix picture, a subimage is missing, its tile table is damaged or a tile
// uses an unsupported compression. A damaged tile found later fails the computation.
vips::VImage OpenFlashPix(const std::string& path);
// The same of the file of identity: path is read (now and as tiles are asked for) only
// while it names that file; another file there is a damage of the picture's.
vips::VImage OpenFlashPix(const std::string& path, const FileIdentity& identity);

// The smallest subimage that is at least width x height (the highest when none is
// smaller), lazy like OpenFlashPix; the caller scales it to the exact size.
vips::VImage OpenFlashPixAtLeast(const std::string& path, const FileIdentity& identity, int width,
                                 int height);

// Parses a FlashPix file held in memory and decodes every tile of its highest
// resolution; throws ImagingError on any fault. For fuzzing and checks of whole files.
void DecodeFlashPix(const void* data, std::size_t size);

}  // namespace imaging
