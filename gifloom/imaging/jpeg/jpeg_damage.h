// Whether a JPEG's entropy-coded data decodes without the decoder finding it damaged.
#pragma once

#include <string>
#include <string_view>

namespace imaging {

// What libjpeg says is wrong with the data of the JPEG read from descriptor fd (from its
// start), such as "Corrupt JPEG data: premature end of data segment"; empty when its scans
// decode without a word, and for any file that does not start as a JPEG. Every scan is
// decoded (at 1/8 scale, so little memory and no full transform), once, on the calling
// thread: libjpeg's warnings about damage do not always reach libvips's caller when it
// decodes on several threads, and a damaged picture decodes to grey or garbage in silence.
std::string JpegDamage(int fd);
// The same of a JPEG's bytes, already read whole.
std::string JpegDamage(std::string_view bytes);

}  // namespace imaging
