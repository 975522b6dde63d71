// The brands that mark an ISO media file (the MPEG-4 family) as a HEIF or AVIF picture.
#pragma once

#include <string_view>

namespace imaging {

// HEIF and AVIF pictures are ISO media files as MPEG-4 movies are: their first box names a
// brand of still pictures (or of picture sequences), which libheif reads. Such a file is a
// picture, never a clip, even where the movie reader would take it.
inline bool IsStillPictureBrand(std::string_view head) {
    static constexpr std::string_view kBrands[] = {"heic", "heix", "heim", "heis", "hevc",
                                                   "hevx", "mif1", "msf1", "avif", "avis"};
    if (head.size() < 12 || head.substr(4, 4) != "ftyp") return false;
    for (const std::string_view brand : kBrands)
        if (head.substr(8, 4) == brand) return true;
    return false;
}

}  // namespace imaging
