// Video clips as pages: which frames of a clip become pages, and those frames decoded in
// order, through the FFmpeg libraries (no program is started).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "gifloom/imaging/common/page_turn.h"
#include "gifloom/imaging/common/picture_limits.h"
#include "gifloom/imaging/common/rgb_picture.h"

namespace imaging {

// A GIF of ours holds at most this many pages: the most frames the GIF reader reads back.
inline constexpr std::int64_t kMaxClipPages = kMaxGifFrames;

// Which part of a clip becomes pages. A page is taken every 1/fps seconds, and a frame
// taken by several samples is one page, so a clip slower than fps keeps its own frames.
struct ClipSampling {
    double fps = 15;
    double start = 0;                // seconds from the clip's first frame
    std::optional<double> duration;  // seconds; none: to the clip's end
    bool keepBeforeDamage = false;   // a damaged clip gives the pages before the damage
};

// One page of a clip: the frame's time stamp in its stream and the page's delay.
struct ClipPage {
    std::int64_t pts = 0;
    int delayCs = 0;  // hundredths of a second
    // A time to seek back to that reaches the key frame the page's frame is decoded from: a
    // key frame's decoding time, earlier than its presentation time when frames are reordered.
    std::int64_t seekTs = 0;
};

// What the header and packets say of the whole clip, for a description.
struct ClipFacts {
    std::string container;  // "MP4", "QuickTime", "WebM", "Matroska", "AVI", ...
    std::string codec;      // the video's coding: "H.264", "HEVC", "VP9", "AV1", ...
    int codedWidth = 0;     // the frames as stored, before the sample aspect and turn
    int codedHeight = 0;
    std::int64_t frames = 0;  // frames shown (those an edit list cuts away do not count)
    double frameRate = 0;     // frames a second: the stream's mean rate
    // Frames a second over the longest and the shortest time between two frames: the rate
    // ranges from slowest to fastest. Equal to frameRate for a clip of one frame.
    double slowestRate = 0;
    double fastestRate = 0;
    // The times between frames differ by more than their time stamps' rounding.
    bool variableRate = false;
    double seconds = 0;       // from the first frame to the end of the last
};

// What a clip gives, found from its header and its packets, before any frame is decoded.
struct ClipPlan {
    int width = 0;  // as displayed: the sample aspect ratio and the rotation applied
    int height = 0;
    int quarterTurns = 0;  // clockwise, 0 to 3, that the frames are turned to stand upright
    // 0 when the packets state their times; else the stream (a raw one) states none, and its
    // frames are numbered as they are shown, frame k at k * frameStep.
    std::int64_t frameStep = 0;
    double partSeconds = 0;  // the length of the part taken
    std::vector<ClipPage> pages;  // DescribeClip keeps no more than kMaxClipPages + 1
    std::int64_t pageCount = 0;   // all the pages the sampling gives
    // Not empty when the pages stop before damage that keepBeforeDamage let pass: where and
    // what it is, for the user.
    std::string damage;
    ClipFacts facts;
};

// Whether the file's content (not its name) is a container with a video stream that the
// libraries recognise; cheap, reads the head of the file only.
bool LooksLikeClip(const std::string& path);

// The clip's pages by sampling, from its header and packets only. Throws ImagingError for a
// file that cannot be read as a clip, a clip without a video stream, a size beyond the
// picture bounds, a part that holds no frame, more than kMaxClipPages pages (saying what
// fps would fit), and damage unless sampling.keepBeforeDamage.
ClipPlan PlanClip(const std::string& path, const ClipSampling& sampling);

// The clip's facts and its pages by sampling, as PlanClip finds them but with no bound on the
// pages: a clip too long for one GIF is still described. Throws as PlanClip otherwise.
ClipPlan DescribeClip(const std::string& path, const ClipSampling& sampling);

// The planned pages of a clip, decoded on demand: frames are decoded forward from the key
// frame before the first page asked for, and pages asked for in order cost one pass over
// the part. Safe to call from several threads; one decoder is open at a time, and only
// while pages are asked for.
class ClipFrames {
public:
    ClipFrames(std::string path, ClipPlan plan, bool keepBeforeDamage);
    ~ClipFrames();
    ClipFrames(const ClipFrames&) = delete;
    ClipFrames& operator=(const ClipFrames&) = delete;

    const ClipPlan& Plan() const { return plan_; }
    const std::string& Path() const { return path_; }
    // Page index at width x height (the display size scaled, then turned), upright and then
    // turned as turn says, 8-bit RGB: the turn goes with the clip's own rotation, so the
    // frame is turned once. Throws ImagingError when the frame cannot be decoded, and from
    // damage on, when the pages before it are to be kept; otherwise damage throws
    // ClipDamaged, which no page outlives.
    RgbPicture Page(int index, int width, int height, const PageTurn& turn = {});

private:
    struct State;
    std::optional<RgbPicture> OnLane(std::unique_lock<std::mutex>& lock, int index, int width,
                                     int height, const PageTurn& turn);

    const std::string path_;
    const ClipPlan plan_;
    const bool keepBeforeDamage_;
    std::unique_ptr<State> state_;
};

// Damage met while decoding a clip whose pages are not to be kept without it: not an
// ImagingError, so that it fails the whole file rather than leaving one page out.
class ClipDamaged : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace imaging
