// Planning a clip's pages from its header and packets, before any frame is decoded.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "gifloom/imaging/common/ImagingError.h"
#include "gifloom/imaging/common/picture_limits.h"
#include "gifloom/imaging/common/still_picture_brand.h"
#include "gifloom/imaging/video/clip.h"
#include "gifloom/imaging/video/clip_containers.h"
#include "gifloom/imaging/video/clip_input.h"
#include "gifloom/imaging/video/clip_names.h"
#include "gifloom/imaging/video/clip_timing.h"
#include "platform/RegularFile.h"

namespace imaging {
namespace {

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

// The presentation times of the stream's frames as its packets state them, read without
// decoding, and where the packets stop being whole.
struct PacketScan {
    std::vector<std::int64_t> pts;     // in presentation order, each once
    std::vector<std::int64_t> seekTs;  // for each of pts, where a seek reaches its key frame
    std::int64_t frameStep = 0;        // as ClipPlan::frameStep
    std::int64_t lastDuration = 0;     // of the frame shown last, 0 when not stated
    std::string damage;                // empty when every packet was read whole
    std::int64_t damagePts = AV_NOPTS_VALUE;
};

struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

// The earlier of a packet's two times, the one a seek is sure to reach it by.
std::int64_t EarlierTime(const AVPacket& packet) {
    if (packet.dts == AV_NOPTS_VALUE) return packet.pts;
    if (packet.pts == AV_NOPTS_VALUE) return packet.dts;
    return std::min(packet.pts, packet.dts);
}

// A raw stream states no times: its frames are numbered as they are shown, one interval apart.
void NumberFrames(const AVStream* stream, std::int64_t frames, std::int64_t duration,
                  PacketScan& scan) {
    const AVRational rate =
        stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    std::int64_t step = duration;
    if (step <= 0 && rate.num > 0 && rate.den > 0)
        step = av_rescale_q(1, av_inv_q(rate), stream->time_base);
    if (step <= 0) step = av_rescale_q(1, AVRational{1, 10}, stream->time_base);
    scan.frameStep = std::max<std::int64_t>(step, 1);
    for (std::int64_t k = 0; k < frames; ++k) {
        scan.pts.push_back(k * scan.frameStep);
        scan.seekTs.push_back(0);
    }
    scan.lastDuration = scan.frameStep;
    if (!scan.damage.empty())
        scan.damagePts = std::max<std::int64_t>(frames - 1, 0) * scan.frameStep;
}

PacketScan ScanPackets(const ClipInput& input) {
    PacketScan scan;
    // A frame is decoded from the key frame before it in decoding order, and a frame shown
    // before that key frame (a leading B-frame of an open group) from the key frame before.
    std::int64_t keyTs = AV_NOPTS_VALUE, keyPts = AV_NOPTS_VALUE, earlierKeyTs = AV_NOPTS_VALUE;
    std::vector<std::pair<std::int64_t, std::int64_t>> timed;  // pts and seek time
    std::int64_t untimed = 0, untimedDuration = 0;
    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    if (!packet) throw ImagingError("Not enough memory to read \"" + input.Path() + "\".");
    const AVStream* stream = input.Stream();
    std::int64_t read = 0, lastPts = AV_NOPTS_VALUE, lastDuration = 0, latest = AV_NOPTS_VALUE;
    for (;;) {
        const int result = av_read_frame(input.Format(), packet.get());
        if (result == AVERROR_EOF) break;
        if (result < 0) {
            scan.damage = AvErrorText(result);
            scan.damagePts = latest;
            break;
        }
        if (packet->stream_index != input.StreamIndex()) {
            av_packet_unref(packet.get());
            continue;
        }
        const std::int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if ((packet->flags & AV_PKT_FLAG_KEY) && pts != AV_NOPTS_VALUE) {
            earlierKeyTs = keyTs;
            keyTs = EarlierTime(*packet);
            keyPts = pts;
        }
        const bool corrupt = (packet->flags & AV_PKT_FLAG_CORRUPT) != 0;
        // Frames that an edit list cuts away are decoded only for the ones after them.
        const bool shown = (packet->flags & AV_PKT_FLAG_DISCARD) == 0;
        const std::int64_t duration = packet->duration;
        av_packet_unref(packet.get());
        if (corrupt) {
            scan.damage = "a damaged packet";
            scan.damagePts = pts;
            break;
        }
        if (!shown) continue;
        if (pts == AV_NOPTS_VALUE) {
            ++untimed;
            untimedDuration = duration;
            continue;
        }
        ++read;
        latest = pts;
        const bool leading = pts < keyPts && earlierKeyTs != AV_NOPTS_VALUE;
        timed.emplace_back(pts, keyTs == AV_NOPTS_VALUE ? pts : leading ? earlierKeyTs : keyTs);
        if (lastPts == AV_NOPTS_VALUE || pts > lastPts) lastPts = pts, lastDuration = duration;
    }
    if (scan.damage.empty() && input.Format()->pb && input.Format()->pb->error < 0) {
        scan.damage = AvErrorText(input.Format()->pb->error);
        scan.damagePts = latest;
    }
    if (timed.empty()) read = untimed;
    if (scan.damage.empty() && stream->nb_frames > 0 && read < stream->nb_frames &&
        input.Format()->pb && avio_feof(input.Format()->pb)) {
        scan.damage = "it ends after " + std::to_string(read) + " of its " +
                      std::to_string(stream->nb_frames) + " frames";
        scan.damagePts = latest;
    }
    scan.lastDuration = lastDuration;
    if (timed.empty()) {
        if (untimed > 0) NumberFrames(stream, untimed, untimedDuration, scan);
        return scan;
    }
    std::sort(timed.begin(), timed.end());
    for (const auto& [pts, seek] : timed) {
        if (!scan.pts.empty() && scan.pts.back() == pts) continue;
        scan.pts.push_back(pts);
        scan.seekTs.push_back(seek);
    }
    return scan;
}

// How long a frame shows when its packet does not say: the stream's mean frame interval.
double FrameSeconds(const AVStream* stream, const std::vector<double>& times) {
    const AVRational rate =
        stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    if (rate.num > 0 && rate.den > 0) return av_q2d(av_inv_q(rate));
    if (times.size() > 1) return (times.back() - times.front()) / double(times.size() - 1);
    return 0.1;
}

// The length the clip's header states for its video, in seconds; 0 when it states none. A
// container's own length counts only when it holds nothing but the video.
double DeclaredSeconds(const ClipInput& input) {
    const AVStream* stream = input.Stream();
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        return double(stream->duration) * av_q2d(stream->time_base);
    if (input.Format()->nb_streams == 1 && input.Format()->duration != AV_NOPTS_VALUE &&
        input.Format()->duration > 0)
        return double(input.Format()->duration) / AV_TIME_BASE;
    return 0;
}

// Pixels meant to be shown wider or narrower than high differ from square by 6% or more
// (PAL and NTSC's 16:15, 12:11, 10:11, anamorphic 4:3, 64:45). A ratio within 1% comes of a
// crop or scale before coding that rounded a side (608 columns for 607.5, kept as 1216:1215);
// honouring it costs the page a line or two, which the fit into a frame then leaves as a bar
// and a stretch of the rest.
bool NearlySquare(AVRational sar) {
    return std::abs(av_q2d(sar) - 1.0) <= 0.01;
}

void SetDisplaySize(const ClipInput& input, ClipPlan& plan) {
    const AVCodecParameters* codec = input.Stream()->codecpar;
    long long width = codec->width, height = codec->height;
    if (width < 1 || height < 1)
        throw ImagingError("The clip \"" + input.Path() + "\" does not state its size.");
    CheckFrameSize(input.Path(), width, height);
    const AVRational sar = av_guess_sample_aspect_ratio(input.Format(), input.Stream(), nullptr);
    if (sar.num > 0 && sar.den > 0 && !NearlySquare(sar))
        width = std::max(1LL, std::llround(double(width) * sar.num / sar.den));
    // The frames are scaled to this size: its pixels are held as a picture's.
    if (width * height > kMaxPixels)
        throw ImagingError("The clip \"" + input.Path() + "\" is too large (" +
                           std::to_string(width) + " x " + std::to_string(height) +
                           " pixels shown; clips are shown up to " + std::to_string(kMaxPixels) +
                           " pixels).");
    plan.quarterTurns = QuarterTurnsOf(input.Stream());
    if (plan.quarterTurns % 2 == 1) std::swap(width, height);
    plan.width = static_cast<int>(width);
    plan.height = static_cast<int>(height);
}

// The clip's mean frame rate: the stream's own, else its frames over its length.
double FrameRate(const AVStream* stream, std::int64_t frames, double seconds) {
    if (stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0)
        return av_q2d(stream->avg_frame_rate);
    return seconds > 0 ? double(frames) / seconds : 0;
}

// What two times between frames of a steady rate may differ by: a millisecond's rounding
// of each time stamp, and a little more.
constexpr double kSteadyGapSeconds = 0.0015;

// The slowest and fastest rate between the frames' times, for a user to tell a clip of
// varying rate (a phone's, a screen recording) from a steady one.
void SetRateRange(const std::vector<double>& times, ClipFacts& facts) {
    double shortest = 0, longest = 0;
    for (std::size_t i = 1; i < times.size(); ++i) {
        const double gap = times[i] - times[i - 1];
        if (gap <= 0) continue;
        shortest = shortest == 0 ? gap : std::min(shortest, gap);
        longest = std::max(longest, gap);
    }
    facts.fastestRate = shortest > 0 ? 1 / shortest : facts.frameRate;
    facts.slowestRate = longest > 0 ? 1 / longest : facts.frameRate;
    // Time stamps in milliseconds give 29.97 frames a second as 33 and 34 ms and 120 as 8 and
    // 9: a steady rate, rounded.
    facts.variableRate = longest - shortest > std::max(kSteadyGapSeconds, shortest / 10);
}

ClipPlan Plan(const std::string& path, const ClipSampling& sampling, bool bounded) {
    ClipInput input(path);
    ClipPlan plan;
    SetDisplaySize(input, plan);
    plan.facts.container = ContainerName(input);
    plan.facts.codec = CodecName(input.Stream()->codecpar->codec_id);
    plan.facts.codedWidth = input.Stream()->codecpar->width;
    plan.facts.codedHeight = input.Stream()->codecpar->height;
    PacketScan scan = ScanPackets(input);
    const AVRational base = input.Stream()->time_base;
    if (scan.pts.empty())
        throw ImagingError(
            "The clip \"" + path + "\" holds no frame" +
            (scan.damage.empty() ? "." : " before it is damaged (" + scan.damage + ")."));
    const std::int64_t first = scan.pts.front();
    std::vector<double> times;
    for (const std::int64_t pts : scan.pts) times.push_back(double(pts - first) * av_q2d(base));
    const double frameSeconds = FrameSeconds(input.Stream(), times);
    double end = times.back() +
                 (scan.lastDuration > 0 ? double(scan.lastDuration) * av_q2d(base) : frameSeconds);
    plan.facts.frames = static_cast<std::int64_t>(times.size());
    plan.facts.seconds = end;
    plan.facts.frameRate = FrameRate(input.Stream(), plan.facts.frames, end);
    SetRateRange(times, plan.facts);
    // A container that reads to its end without error may still have been cut short: its
    // frames then stop well before the length it declares.
    const double declared = DeclaredSeconds(input);
    if (scan.damage.empty() && end + std::max(2 * frameSeconds, 0.1) < declared) {
        scan.damage =
            "its frames end at " + Seconds(end) + " of the " + Seconds(declared) + " it declares";
        scan.damagePts = scan.pts.back();
    }
    if (!scan.damage.empty()) {
        const double at =
            scan.damagePts == AV_NOPTS_VALUE ? 0.0 : double(scan.damagePts - first) * av_q2d(base);
        const std::string where =
            "\"" + path + "\" is damaged at " + Seconds(at) + " (" + scan.damage + ")";
        if (!sampling.keepBeforeDamage) throw ImagingError("The clip " + where + ".");
        end = std::min(end, at);
        while (!times.empty() && times.back() >= end) times.pop_back();
        if (times.empty()) throw ImagingError("The clip " + where + ", before any frame to keep.");
        plan.damage = where + "; the pages before it are kept";
    }
    // Pages past the bound are only counted, for make to refuse them and for info to tell.
    const std::vector<TimedPage> pages =
        PlanPages(times, end, sampling.fps, sampling.start, sampling.duration, av_q2d(base),
                  kMaxClipPages, &plan.pageCount);
    if (pages.empty())
        throw ImagingError("The clip \"" + path + "\" is " + Seconds(end) +
                           " long; the part asked for holds no frame.");
    const double partEnd =
        sampling.duration ? std::min(end, sampling.start + *sampling.duration) : end;
    plan.partSeconds = partEnd - sampling.start;
    if (bounded && plan.pageCount > kMaxClipPages) {
        char fits[160];
        std::snprintf(fits, sizeof fits,
                      "at most %.2f pages a second, or a part of at most %.0f s, would fit",
                      std::floor(double(kMaxClipPages) / plan.partSeconds * 100) / 100,
                      std::floor(double(kMaxClipPages) / sampling.fps));
        throw ImagingError("The clip \"" + path + "\" would give " +
                           std::to_string(plan.pageCount) + " pages, more than a GIF holds (" +
                           std::to_string(kMaxClipPages) + "); " + fits + ".");
    }
    plan.frameStep = scan.frameStep;
    for (const TimedPage& page : pages)
        plan.pages.push_back({scan.pts[std::size_t(page.frame)], page.delayCs,
                              scan.seekTs[std::size_t(page.frame)]});
    return plan;
}

}  // namespace

bool LooksLikeClip(const std::string& path) {
    std::string head;
    {
        const RegularFile file(path);
        if (!file.IsOpen()) return false;
        head = file.Head(kClipProbeBytes);
    }
    // The movie reader takes a HEIF picture for a movie; a damaged or oversized one must be
    // refused as the picture it is.
    if (IsStillPictureBrand(head)) return false;
    // A container not taken (a playlist, a script) still looks like a clip, so that opening it
    // says what it is and why it is refused.
    const AVInputFormat* format = ProbeContainer(std::move(head));
    return format != nullptr && !IsPictureFormat(format);
}

ClipPlan PlanClip(const std::string& path, const ClipSampling& sampling) {
    return Plan(path, sampling, true);
}

ClipPlan DescribeClip(const std::string& path, const ClipSampling& sampling) {
    return Plan(path, sampling, false);
}

}  // namespace imaging
