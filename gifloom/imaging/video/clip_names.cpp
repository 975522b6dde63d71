// The names a user knows a clip's container and coding by.
#include "gifloom/imaging/video/clip_names.h"

#include <string_view>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "gifloom/imaging/video/clip_input.h"
#include "platform/RegularFile.h"

namespace imaging {
namespace {

// An ISO media file (MP4, QuickTime, 3GP) says which it is by the major brand of its ftyp
// box, which the libraries keep as the container's metadata.
std::string IsoMediaName(const AVFormatContext& format) {
    const AVDictionaryEntry* brand = av_dict_get(format.metadata, "major_brand", nullptr, 0);
    const std::string_view name = brand != nullptr ? brand->value : "";
    if (name.starts_with("qt")) return "QuickTime";
    if (name.starts_with("3g")) return "3GP";
    return "MP4";
}

// A Matroska file names its kind in its EBML header (DocType, element 0x4282, its size a
// one-byte EBML number): "webm" for WebM. The libraries read both alike and keep no record
// of which it was.
std::string MatroskaName(const std::string& path) {
    const std::string head = RegularFile(path).Head(64);
    const std::string_view webm("\x42\x82\x84webm", 7);
    return head.find(webm) != std::string::npos ? "WebM" : "Matroska";
}

}  // namespace

std::string ContainerName(const ClipInput& input) {
    const AVFormatContext& format = *input.Format();
    const std::string_view name = format.iformat->name;
    if (name.starts_with("mov,mp4")) return IsoMediaName(format);
    if (name.starts_with("matroska")) return MatroskaName(input.Path());
    struct Known {
        std::string_view format;
        const char* name;
    };
    static constexpr Known kKnown[] = {
        {"avi", "AVI"},
        {"mpeg", "MPEG program stream"},
        {"mpegts", "MPEG transport stream"},
        {"flv", "Flash Video"},
        {"ogg", "Ogg"},
        {"asf", "ASF"},
        {"m4v", "MPEG-4 video stream"},
        {"h264", "H.264 stream"},
        {"hevc", "HEVC stream"},
        {"ivf", "IVF"},
    };
    for (const Known& known : kKnown)
        if (name == known.format) return known.name;
    return format.iformat->long_name != nullptr ? format.iformat->long_name : std::string(name);
}

std::string CodecName(AVCodecID codec) {
    struct Known {
        AVCodecID codec;
        const char* name;
    };
    static constexpr Known kKnown[] = {
        {AV_CODEC_ID_H264, "H.264"},        {AV_CODEC_ID_HEVC, "HEVC"},
        {AV_CODEC_ID_VP9, "VP9"},           {AV_CODEC_ID_VP8, "VP8"},
        {AV_CODEC_ID_AV1, "AV1"},           {AV_CODEC_ID_MPEG4, "MPEG-4 Part 2"},
        {AV_CODEC_ID_MPEG2VIDEO, "MPEG-2"}, {AV_CODEC_ID_MPEG1VIDEO, "MPEG-1"},
        {AV_CODEC_ID_MJPEG, "Motion JPEG"}, {AV_CODEC_ID_PRORES, "ProRes"},
        {AV_CODEC_ID_THEORA, "Theora"},     {AV_CODEC_ID_FFV1, "FFV1"},
        {AV_CODEC_ID_H263, "H.263"},        {AV_CODEC_ID_VVC, "VVC"},
    };
    for (const Known& known : kKnown)
        if (codec == known.codec) return known.name;
    return avcodec_get_name(codec);
}

}  // namespace imaging
