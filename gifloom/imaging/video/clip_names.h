// The names a user knows a clip's container and coding by.
#pragma once

#include <cstdint>
#include <string>

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace imaging {

class ClipInput;

// "MP4", "QuickTime", "3GP", "WebM", "Matroska", "AVI", ...: the container as its own header
// names it, where the libraries read several kinds alike.
std::string ContainerName(const ClipInput& input);

// "H.264", "HEVC", "VP9", "AV1", ...; the libraries' short name for a coding not listed.
std::string CodecName(AVCodecID codec);

}  // namespace imaging
