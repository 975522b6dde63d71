// Whether a JPEG's data runs on to its end marker, or the file was cut short.
#pragma once

namespace imaging {

// True when the JPEG read from descriptor fd (from its start) reaches its end-of-image
// marker through its segments and entropy-coded scans, and for any file that does not
// start as a JPEG. A cut file is refused by this walk itself, not by the decoder's
// warning: the decoder's word on it does not always reach its caller when the picture is
// decoded on several threads, and a grey lower half would pass as the picture.
bool JpegReachesItsEnd(int fd);

}  // namespace imaging
