// Whether a PNG's chunks and compressed image data are whole, read as libpng reads them.
#pragma once

#include <string>

namespace imaging {

// What is wrong with the PNG bytes: a file that ends inside its chunks, a critical chunk
// whose checksum does not match, image data that does not inflate, holds too little or names
// a row filter there is none of; empty when there is nothing, and for bytes that are not a
// PNG. libpng refuses each of these, but its word is lost now and then when libvips decodes
// the picture on several threads, and a garbled picture would pass.
std::string PngDamage(const std::string& bytes);

}  // namespace imaging
