// The first bytes of compressed streams and archives, which no picture or clip begins with.
#pragma once

#include <string_view>

namespace imaging {

// What the head of a file that is a compressed stream (gzip, compress, pack, LZH, bzip2, xz)
// or a ZIP archive is, or null. Checked before any other sign of a format: the bytes a
// stream's header carries after its magic (a gzip's time and name) can spell any other
// format's signature, and a library that unpacks such a file to look inside unpacks it
// whole, trusting the size written in it.
inline const char* CompressedKind(std::string_view head) {
    struct Magic {
        std::string_view bytes;
        const char* kind;
    };
    static constexpr Magic kMagic[] = {
        {"\x1F\x8B", "a compressed file"},
        {"\x1F\x9D", "a compressed file"},
        {"\x1F\x1E", "a compressed file"},
        {"\x1F\xA0", "a compressed file"},
        {"BZh", "a compressed file"},
        {"\xFD"
         "7zXZ",
         "a compressed file"},
        {"PK", "a ZIP archive"},
    };
    for (const Magic& magic : kMagic)
        if (head.starts_with(magic.bytes)) return magic.kind;
    return nullptr;
}

}  // namespace imaging
