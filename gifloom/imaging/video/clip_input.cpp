// A clip opened for reading: its container, its video stream and how its frames are shown.
#include "gifloom/imaging/video/clip_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string_view>

extern "C" {
#include <libavutil/display.h>
}

#include "gifloom/imaging/common/ImagingError.h"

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

}  // namespace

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
    const auto fail = [&](const std::string& why) {
        return ImagingError("\"" + path + "\" cannot be read as a clip: " + why + ".");
    };
    // Opened without blocking and checked on the descriptor, so that a pipe or a device under
    // the clip's name is refused rather than waited on; the libraries then read that very file.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) throw fail(std::strerror(errno));
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd_);
        throw fail("not a regular file");
    }
    const std::string self = "file:/proc/self/fd/" + std::to_string(fd_);
    if (const int error = avformat_open_input(&format_, self.c_str(), nullptr, nullptr);
        error < 0) {
        ::close(fd_);
        throw fail(AvErrorText(error));
    }
    try {
        if (IsPictureFormat(format_->iformat)) throw fail("it is a picture");
        if (const int error = avformat_find_stream_info(format_, nullptr); error < 0)
            throw fail(AvErrorText(error));
        for (unsigned i = 0; i < format_->nb_streams; ++i) {
            const AVStream* stream = format_->streams[i];
            if (stream_ < 0 && stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
                !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
                stream_ = static_cast<int>(i);
        }
        if (stream_ < 0) throw ImagingError("\"" + path + "\" holds no video stream.");
        for (unsigned i = 0; i < format_->nb_streams; ++i)
            if (static_cast<int>(i) != stream_) format_->streams[i]->discard = AVDISCARD_ALL;
    } catch (...) {
        avformat_close_input(&format_);
        ::close(fd_);
        throw;
    }
}

ClipInput::~ClipInput() {
    avformat_close_input(&format_);
    ::close(fd_);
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
