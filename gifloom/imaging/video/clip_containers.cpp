// The containers a clip is taken in, and the probe that tells a container from a file's head.
#include "gifloom/imaging/video/clip_containers.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <string_view>

#include "gifloom/imaging/common/compressed_magic.h"

namespace imaging {
namespace {

// The libraries' demuxers of the containers taken. Each reads its frames from the one file it
// is given; none names another file, a device or an address to be opened.
constexpr std::string_view kTaken[] = {
    "mov,mp4,m4a,3gp,3g2,mj2",  // MP4, QuickTime, 3GP: phones, cameras, screen recorders
    "matroska,webm",            // Matroska, WebM: screen recorders, browsers
    "avi",                      // AVI: older cameras, Motion JPEG
    "mpegts",                   // MPEG transport stream: AVCHD camcorders (.mts, .m2ts)
    "mpeg",                     // MPEG program stream: DVD camcorders (.mpg, .vob)
    "dv",                       // DV: tape camcorders
    "mxf",                      // MXF: professional cameras
    "flv",                      // Flash Video: streaming and screen recorders
    "asf",                      // ASF, WMV: Windows recorders
    "ogg",                      // Ogg Theora: desktop recorders
    "h264",                     // raw H.264: dash cameras, drones, surveillance cameras
    "hevc",                     // raw HEVC: the same
    "m4v",                      // raw MPEG-4 Part 2: older cameras
    "ivf",                      // IVF: raw VP8, VP9 and AV1 streams
    "yuv4mpegpipe",             // YUV4MPEG: uncompressed frames from video tools
};

// Formats that are lists of other files or streams: what a user is told they are.
struct Referrer {
    std::string_view format;
    const char* what;
};
constexpr Referrer kReferrers[] = {
    {"hls", "an HLS playlist"},
    {"dash", "a DASH manifest"},
    {"concat", "a concat script"},
    {"imf", "an IMF composition"},
    {"sdp", "an SDP session description"},
};

}  // namespace

const AVInputFormat* ProbeContainer(std::string head) {
    if (CompressedKind(head) != nullptr) return nullptr;
    // The libraries expect zero padding behind the bytes they probe.
    const int size = static_cast<int>(head.size());
    head.resize(head.size() + AVPROBE_PADDING_SIZE, '\0');
    AVProbeData probe{};
    probe.filename = "";
    probe.buf = reinterpret_cast<unsigned char*>(head.data());
    probe.buf_size = size;
    int score = 0;
    const AVInputFormat* format = av_probe_input_format3(&probe, 1, &score);
    return score >= AVPROBE_SCORE_RETRY ? format : nullptr;
}

std::string WhyNotTaken(const AVInputFormat& format) {
    const std::string_view name = format.name;
    for (const std::string_view taken : kTaken)
        if (name == taken) return {};
    for (const Referrer& referrer : kReferrers)
        if (name == referrer.format)
            return std::string("it is ") + referrer.what +
                   ", which names other files; a clip is read from its own file only";
    const char* kind = format.long_name != nullptr ? format.long_name : format.name;
    return std::string("its format (") + kind + ") is not one of the clip containers read";
}

const std::string& TakenContainers() {
    static const std::string list = [] {
        std::string joined;
        for (const std::string_view taken : kTaken)
            joined.append(joined.empty() ? "" : ",").append(taken);
        return joined;
    }();
    return list;
}

}  // namespace imaging
