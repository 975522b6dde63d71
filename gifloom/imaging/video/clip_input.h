// A clip opened for reading: its container, its video stream and how its frames are shown.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

#include <memory>
#include <string>

class RegularFile;

namespace imaging {

// The file opened as a container, with its first video stream chosen (cover pictures do not
// count) and every other stream left unread. The libraries read the file through the
// descriptor opened here and may open nothing else: no protocol, no second file. Throws
// ImagingError naming the file when it is not a regular file, not one of the containers taken
// (a playlist, a manifest or a script is refused by what it is, before any of it is read
// further), or holds no video stream.
class ClipInput {
public:
    explicit ClipInput(const std::string& path);
    ~ClipInput();
    ClipInput(const ClipInput&) = delete;
    ClipInput& operator=(const ClipInput&) = delete;

    AVFormatContext* Format() const { return format_; }
    AVStream* Stream() const { return format_->streams[stream_]; }
    int StreamIndex() const { return stream_; }
    const std::string& Path() const { return path_; }

private:
    void OpenContainer(const AVInputFormat* container);
    void Close();
    // The first video stream that is no cover picture, every other stream then discarded;
    // none while no such stream is known.
    void ChooseStream();
    // The libraries' probe of the streams' parameters, over the streams not discarded.
    int FindStreamInfo();

    std::string path_;
    std::unique_ptr<RegularFile> file_;
    int fd_ = -1;  // file_'s, which the libraries' reads are given
    AVIOContext* io_ = nullptr;
    AVFormatContext* format_ = nullptr;
    int stream_ = -1;
};

// The video library decodes frames of at most about this many pixels (INT_MAX / 8, less a
// margin it keeps on each side), fewer than a picture may have.
inline constexpr long long kMaxClipFramePixels = 268435455;

// Throws ImagingError naming the clip as too large, with the bound, when its frames of
// width x height pixels are more than the library decodes.
void CheckFrameSize(const std::string& path, long long width, long long height);

// The library's text for an error code.
std::string AvErrorText(int code);

// Clockwise quarter turns that stand the stream's frames upright, from its display matrix.
int QuarterTurnsOf(const AVStream* stream);

// Whether the container is one of the libraries' picture readers (a PNG, a JPEG, a GIF...):
// pictures are the engine's, not clips.
bool IsPictureFormat(const AVInputFormat* format);

}  // namespace imaging
