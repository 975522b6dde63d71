// Whether a JPEG XL file holds all of its pictures' data.
#pragma once

class RegularFile;

namespace imaging {

// True when the codestream in file (a bare one or in its boxes) decodes to its end. libvips's
// loader takes a file cut short for a whole one and gives a grey page, so its files are
// decoded once here first; the pixels go nowhere, and the file is read a piece at a time.
bool JxlIsWhole(const RegularFile& file);

}  // namespace imaging
