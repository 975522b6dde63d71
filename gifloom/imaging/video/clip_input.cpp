// A clip opened for reading: its container, its video stream and how its frames are shown.
#include "gifloom/imaging/video/clip_input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
}

#include "gifloom/imaging/common/ImagingError.h"
#include "gifloom/imaging/video/clip_containers.h"
#include "platform/RegularFile.h"

namespace imaging {
namespace {

// The libraries print to standard error unless told; the user hears of failures from us.
void QuietLibraries() {
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    (void)quiet;
}

ImagingError Unreadable(const std::string& path, const std::string& why) {
    return ImagingError("\"" + path + "\" cannot be read as a clip: " + why + ".");
}

// The libraries read the clip in pieces of this size.
constexpr int kIoBufferBytes = 1 << 16;

int ReadPacket(void* opaque, std::uint8_t* buffer, int size) {
    const ssize_t got = ::read(*static_cast<const int*>(opaque), buffer, std::size_t(size));
    if (got < 0) return AVERROR(errno);
    return got == 0 ? AVERROR_EOF : static_cast<int>(got);
}

std::int64_t SeekFile(void* opaque, std::int64_t offset, int whence) {
    const int fd = *static_cast<const int*>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat info {};
        return ::fstat(fd, &info) == 0 ? std::int64_t(info.st_size) : AVERROR(errno);
    }
    const off_t at = ::lseek(fd, offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : std::int64_t(at);
}

// Whatever a container asks to open besides itself (a playlist's segments, a script's files,
// a movie's external references) is refused: a clip is read from its own file only.
int RefuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

// The frame size a YUV4MPEG header states ("YUV4MPEG2 W640 H480 ..."), checked before the
// library's reader, which refuses a size past its bound with an error code that reads
// "Device or resource busy".
void CheckYuv4MpegSize(const std::string& path, std::string_view head) {
    const std::string_view line = head.substr(0, head.find('\n'));
    // Past this a side is too large whatever the other, and the product cannot overflow.
    constexpr long long kSideCap = 1LL << 31;
    long long width = 0, height = 0;
    for (std::size_t start = 0; start < line.size();) {
        std::size_t end = line.find(' ', start);
        if (end == std::string_view::npos) end = line.size();
        const std::string_view token = line.substr(start, end - start);
        start = end + 1;
        if (token.size() < 2 || (token[0] != 'W' && token[0] != 'H')) continue;
        long long value = 0;
        const auto [stop, error] =
            std::from_chars(token.data() + 1, token.data() + token.size(), value);
        if (error == std::errc::result_out_of_range || value > kSideCap)
            value = kSideCap;
        else if (error != std::errc() || stop != token.data() + token.size())
            continue;
        (token[0] == 'W' ? width : height) = value;
    }
    if (width > 0 && height > 0) CheckFrameSize(path, width, height);
}

}  // namespace

void CheckFrameSize(const std::string& path, long long width, long long height) {
    if (width * height > kMaxClipFramePixels ||
        av_image_check_size(static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                            nullptr) < 0)
        throw ImagingError("The clip \"" + path + "\" is too large (" + std::to_string(width) +
                           " x " + std::to_string(height) + " pixels; clips are read up to " +
                           std::to_string(kMaxClipFramePixels) + " pixels a frame).");
}

std::string AvErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

bool IsPictureFormat(const AVInputFormat* format) {
    const std::string_view name = format->name;
    return name.ends_with("_pipe") || name == "image2" || name == "gif" || name == "apng" ||
           name == "ico" || name == "alias_pix" || name == "brender_pix";
}

ClipInput::ClipInput(const std::string& path) : path_(path) {
    QuietLibraries();
    const auto fail = [&](const std::string& why) { return Unreadable(path, why); };
    // A pipe or a device under the clip's name is refused rather than waited on; the libraries
    // then read that very file.
    file_ = std::make_unique<RegularFile>(path);
    if (file_->IsFolder() || file_->IsOtherKind()) throw fail("not a regular file");
    if (file_->Error() == ESTALE)
        throw ImagingError("The file \"" + path +
                           "\" was replaced by another since it was opened.");
    if (!file_->IsOpen()) throw fail(std::strerror(file_->Error()));
    fd_ = file_->Descriptor();
    try {
        // The head is read without moving the descriptor's offset.
        const std::string head = file_->Head(kClipProbeBytes);
        const AVInputFormat* container = ProbeContainer(head);
        if (container == nullptr) throw fail(AvErrorText(AVERROR_INVALIDDATA));
        if (IsPictureFormat(container)) throw fail("it is a picture");
        if (const std::string why = WhyNotTaken(*container); !why.empty()) throw fail(why);
        if (std::string_view(container->name) == "yuv4mpegpipe") CheckYuv4MpegSize(path, head);
        OpenContainer(container);
        // A container that names its streams in its header has the video stream chosen
        // before any packet is probed: every other stream is left unread from the start, so
        // a clip of a thousand streams costs what one does. The others are chosen among the
        // streams the probe finds.
        ChooseStream();
        if (const int error = FindStreamInfo(); error < 0) throw fail(AvErrorText(error));
        if (stream_ < 0) ChooseStream();
        if (stream_ < 0) throw ImagingError("\"" + path + "\" holds no video stream.");
    } catch (...) {
        Close();
        throw;
    }
}

int ClipInput::FindStreamInfo() {
    // The probe opens a decoder, most of a megabyte, for each stream it lacks parameters of,
    // read or not; a stream that is data to it needs none. Those streams are never read.
    for (unsigned i = 0; i < format_->nb_streams; ++i)
        if (format_->streams[i]->discard == AVDISCARD_ALL)
            format_->streams[i]->codecpar->codec_type = AVMEDIA_TYPE_DATA;
    return avformat_find_stream_info(format_, nullptr);
}

void ClipInput::ChooseStream() {
    for (unsigned i = 0; i < format_->nb_streams && stream_ < 0; ++i) {
        const AVStream* stream = format_->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            stream_ = static_cast<int>(i);
    }
    if (stream_ < 0) return;
    for (unsigned i = 0; i < format_->nb_streams; ++i)
        if (static_cast<int>(i) != stream_) format_->streams[i]->discard = AVDISCARD_ALL;
}

void ClipInput::OpenContainer(const AVInputFormat* container) {
    const auto fail = [&](const std::string& why) { return Unreadable(path_, why); };
    unsigned char* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
    io_ = buffer
              ? avio_alloc_context(buffer, kIoBufferBytes, 0, &fd_, ReadPacket, nullptr, SeekFile)
              : nullptr;
    if (io_ == nullptr) {
        av_free(buffer);
        throw fail(AvErrorText(AVERROR(ENOMEM)));
    }
    format_ = avformat_alloc_context();
    if (format_ == nullptr) throw fail(AvErrorText(AVERROR(ENOMEM)));
    format_->pb = io_;
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    format_->io_open = RefuseOpen;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", TakenContainers().c_str(), 0);
    const int error = avformat_open_input(&format_, "", container, &options);
    av_dict_free(&options);
    if (error < 0) throw fail(AvErrorText(error));
}

void ClipInput::Close() {
    avformat_close_input(&format_);
    if (io_ != nullptr) av_freep(&io_->buffer);
    avio_context_free(&io_);
    file_.reset();
    fd_ = -1;
}

ClipInput::~ClipInput() {
    Close();
}

int QuarterTurnsOf(const AVStream* stream) {
    const std::uint8_t* matrix =
        av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (matrix == nullptr) return 0;
    // The matrix turns counter-clockwise by this angle; standing the frame up turns it back.
    const double degrees = av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix));
    if (!std::isfinite(degrees)) return 0;
    const long turns = std::lround(-degrees / 90.0) % 4;
    return static_cast<int>(turns < 0 ? turns + 4 : turns);
}

}  // namespace imaging
