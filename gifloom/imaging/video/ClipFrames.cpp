// A clip's planned pages, decoded forward from a key frame and scaled as they are asked for.
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "gifloom/imaging/common/ImagingError.h"
#include "gifloom/imaging/common/picture_limits.h"
#include "gifloom/imaging/video/clip.h"
#include "gifloom/imaging/video/clip_input.h"
#include "gifloom/imaging/video/frame_turn.h"
#include "platform/worker_count.h"

namespace imaging {
namespace {

// Decoded pages kept for a thread that asks for them after a later page was decoded: the GIF
// writer asks for as many pages at a time as it has workers, nearly in order. At least
// kKeptPages, and more while they hold no more than kKeptBytes.
constexpr std::size_t kKeptPages = 8;
constexpr std::size_t kKeptBytes = 48u << 20;
// Decoding is a fifth of make's work on a clip (a 10 s 720p pan decoded and scaled by ffmpeg
// alone: 0.34 s on one core, 0.36 s on 15), and each frame thread holds frames of its own:
// 15 of them took the peak from 125 to 200 MB for nothing.
constexpr int kMaxDecoderThreads = 4;
// A clip of short stretches from key frame to key frame in a coding that shows its frames in
// the order it codes them (a lossless screen recording, VP8, an intra-only coding) is
// decoded on lanes: each stretch from its own seek, up to kLanes stretches at once on the
// threads that ask for their pages, as libavcodec has no threads for a frame of one slice.
// Such a stretch decodes alike whatever was decoded before it, and so do the pages.
constexpr int kLanes = 4;
// A lane holds its thread for a whole stretch: with fewer workers, the pages' quantising and
// coding wait for it, and the screen recording took longer on two cores.
constexpr int kLanesFromWorkers = 2 * kLanes;

struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// The matrix swscale turns YUV into RGB with: the one the stream declares, and for a stream
// that declares none BT.601, as the libraries themselves take it and as they code pictures
// into such a stream.
int ColourMatrix(const AVFrame& frame) {
    switch (frame.colorspace) {
        case AVCOL_SPC_BT709:
            return SWS_CS_ITU709;
        case AVCOL_SPC_BT470BG:
        case AVCOL_SPC_SMPTE170M:
            return SWS_CS_ITU601;
        case AVCOL_SPC_SMPTE240M:
            return SWS_CS_SMPTE240M;
        case AVCOL_SPC_FCC:
            return SWS_CS_FCC;
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL:
            return SWS_CS_BT2020;
        default:
            return SWS_CS_ITU601;
    }
}

bool FullRange(const AVFrame& frame) {
    if (frame.color_range == AVCOL_RANGE_JPEG) return true;
    const auto format = static_cast<AVPixelFormat>(frame.format);
    return format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P ||
           format == AV_PIX_FMT_YUVJ444P || format == AV_PIX_FMT_YUVJ440P;
}

// src turned clockwise by quarterTurns into a picture of its sides swapped when odd.
RgbPicture Turned(RgbPicture src, int quarterTurns) {
    if (quarterTurns == 0) return src;
    RgbPicture out;
    const bool swap = quarterTurns % 2 == 1;
    out.width = swap ? src.height : src.width;
    out.height = swap ? src.width : src.height;
    out.rgb.resize(src.rgb.size());
    TurnSamples(src.rgb.data(), std::ptrdiff_t(src.width) * 3, src.width, src.height, 3,
                out.rgb.data(), std::ptrdiff_t(out.width) * 3, quarterTurns);
    return out;
}

// The picture with its left and right swapped.
void Mirror(RgbPicture& picture) {
    for (int y = 0; y < picture.height; ++y) {
        std::uint8_t* row = picture.rgb.data() + std::size_t(y) * std::size_t(picture.width) * 3;
        for (int left = 0, right = picture.width - 1; left < right; ++left, --right)
            std::swap_ranges(row + left * 3, row + left * 3 + 3, row + right * 3);
    }
}

// The open decoder: the next page it gives, and the frame shown before it.
class Decoder {
public:
    // Damage met while decoding; what() is the user's text.
    class Damaged : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // threads: libavcodec's frame and slice threads, 1 for none.
    Decoder(const std::string& path, const ClipPlan& plan, int threads)
        : input_(path), plan_(plan) {
        const AVCodecParameters* parameters = input_.Stream()->codecpar;
        const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
        if (codec == nullptr)
            throw ImagingError("The clip \"" + path + "\" is coded in " +
                               avcodec_get_name(parameters->codec_id) +
                               ", which cannot be decoded here.");
        contextOwner_.reset(avcodec_alloc_context3(codec));
        context_ = contextOwner_.get();
        if (context_ == nullptr || avcodec_parameters_to_context(context_, parameters) < 0)
            throw Failure("cannot set up its decoder");
        context_->pkt_timebase = input_.Stream()->time_base;
        context_->thread_count = threads;
        if (const int error = avcodec_open2(context_, codec, nullptr); error < 0)
            throw Failure(AvErrorText(error));
        packet_ = av_packet_alloc();
        if (packet_ == nullptr) throw Failure("not enough memory");
        for (const ClipPage& page : plan_.pages) planned_.push_back(page.pts);
        std::sort(planned_.begin(), planned_.end());
    }
    ~Decoder() {
        sws_freeContext(scaler_);
        sws_freeContext(sideScaler_);
        av_packet_free(&packet_);
    }

    int NextPage() const { return next_; }

    // The coding shows its frames in the order it codes them, so that from a key frame on
    // nothing of the frames before it is used.
    bool InOrderCoding() const {
        const AVCodecDescriptor* coding = avcodec_descriptor_get(context_->codec_id);
        return coding != nullptr && (coding->props & AV_CODEC_PROP_REORDER) == 0;
    }

    // Positions the decoder at the key frame before page index's frame.
    void SeekTo(int index) {
        // Frames numbered as shown are counted from the stream's start.
        const int error =
            plan_.frameStep > 0
                ? av_seek_frame(input_.Format(), -1, 0, AVSEEK_FLAG_BYTE)
                : av_seek_frame(input_.Format(), input_.StreamIndex(),
                                plan_.pages[std::size_t(index)].seekTs, AVSEEK_FLAG_BACKWARD);
        if (error < 0) throw Failure("cannot seek: " + AvErrorText(error));
        shown_ = 0;
        avcodec_flush_buffers(context_);
        held_.reset();
        cut_.reset();
        ended_ = draining_ = false;
        next_ = index;
    }

    // The next page at width x height, turned: the clip's rotation, then turn.
    RgbPicture DecodeNext(int width, int height, const PageTurn& turn) {
        const std::int64_t wanted = plan_.pages[std::size_t(next_)].pts;
        for (;;) {
            if (held_ && held_->best_effort_timestamp == wanted) break;
            FramePtr frame = NextFrame();
            if (!frame) {
                if (!held_) throw Failure("no frame at the page's time");
                break;  // the frame asked for is missing: the one shown before it stands in
            }
            const std::int64_t pts = frame->best_effort_timestamp;
            if (held_ && pts > wanted) {
                pending_ = std::move(frame);
                break;
            }
            held_ = std::move(frame);
        }
        const PageTurn whole = PageTurn{plan_.quarterTurns, false}.Then(turn);
        RgbPicture page = Scaled(*held_, width, height, whole.quarterTurns);
        if (whole.mirrored) Mirror(page);
        ++next_;
        return page;
    }

private:
    ImagingError Failure(const std::string& why) const {
        return ImagingError("The clip \"" + input_.Path() + "\" cannot be decoded: " + why + ".");
    }

    Damaged Damage(std::int64_t pts, const std::string& why) const {
        const double at =
            pts == AV_NOPTS_VALUE || plan_.pages.empty()
                ? 0.0
                : double(pts - plan_.pages.front().pts) * av_q2d(input_.Stream()->time_base);
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.2f s", std::max(0.0, at));
        return Damaged("The clip \"" + input_.Path() + "\" is damaged near " + seconds +
                       " of the part (" + why + ").");
    }

    // The next decoded frame in presentation order; null at the stream's end.
    FramePtr NextFrame() {
        if (pending_) return std::move(pending_);
        for (;;) {
            FramePtr frame(av_frame_alloc());
            if (!frame) throw Failure("not enough memory");
            const int got = avcodec_receive_frame(context_, frame.get());
            if (got == 0) {
                if (plan_.frameStep > 0) frame->best_effort_timestamp = shown_++ * plan_.frameStep;
                if (frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT))
                    throw Damage(frame->best_effort_timestamp, "a frame decoded with errors");
                if (std::int64_t{frame->width} * frame->height > kMaxPixels)
                    throw Failure("a frame larger than can be read");
                return frame;
            }
            if (got == AVERROR_EOF) {
                if (cut_) throw *cut_;
                return nullptr;
            }
            if (got != AVERROR(EAGAIN)) {
                Broken(Damage(lastPts_, AvErrorText(got)));
                continue;
            }
            if (draining_) return nullptr;
            SendPacket();
        }
    }

    void SendPacket() {
        for (;;) {
            const int read = ended_ ? AVERROR_EOF : av_read_frame(input_.Format(), packet_);
            if (read < 0) {
                if (read != AVERROR_EOF) return Broken(Damage(lastPts_, AvErrorText(read)));
                ended_ = draining_ = true;
                avcodec_send_packet(context_, nullptr);
                return;
            }
            if (packet_->stream_index != input_.StreamIndex()) {
                av_packet_unref(packet_);
                continue;
            }
            lastPts_ = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
            // A frame that no page shows and no other frame is decoded from need not be
            // decoded at all: at 15 pages a second from 30 frames, half the B-frames.
            context_->skip_frame = IsPlanned(packet_->pts) || packet_->pts == AV_NOPTS_VALUE
                                       ? AVDISCARD_DEFAULT
                                       : AVDISCARD_NONREF;
            const int sent = avcodec_send_packet(context_, packet_);
            av_packet_unref(packet_);
            if (sent < 0 && sent != AVERROR(EAGAIN)) Broken(Damage(lastPts_, AvErrorText(sent)));
            return;
        }
    }

    // Damage met in the packets or their decoding. On one thread the frames of the packets
    // before it, held back for reordering, are still given, as at the end, and the damage is
    // met where they run out. Frame threads meet it up to a frame a thread sooner, with
    // frames before it still in flight: it is thrown at once, and the caller decodes the
    // stretch again on one thread, so that the pages never depend on the thread count.
    // The threads are the context's count once the decoder is open (one where the codec has
    // none): a decoder's own threads, not only libavcodec's frame threads, hold frames back.
    void Broken(Damaged damage) {
        if (context_->thread_count > 1) throw damage;
        if (!cut_) cut_ = std::move(damage);
        if (!ended_) avcodec_send_packet(context_, nullptr);
        ended_ = draining_ = true;
    }

    bool IsPlanned(std::int64_t pts) const {
        return std::binary_search(planned_.begin(), planned_.end(), pts);
    }

    // The page at width x height, upright. Players turn a clip's planes upright and then
    // scale them, and the scaler's RGB keeps half the chroma across the picture's width:
    // scaled into RGB on its side and then turned, that half fell across the page's height
    // instead, 1.3 dB below the frames as they are shown on a portrait phone-like clip.
    RgbPicture Scaled(const AVFrame& frame, int width, int height, int turns) {
        if (turns == 0) return Rgb(frame, width, height, SWS_LANCZOS);
        // A frame no larger than its page is turned as it is, as players do, which costs no
        // more than turning the page; a larger one is scaled first.
        if (std::int64_t{frame.width} * frame.height <= std::int64_t{width} * height) {
            if (!upright_) upright_.reset(av_frame_alloc());
            if (upright_ && TurnFrame(frame, turns, *upright_))
                return Rgb(*upright_, width, height, SWS_LANCZOS);
        }
        if (const AVFrame* upright = ScaledUpright(frame, width, height, turns))
            return Rgb(*upright, width, height, SWS_LANCZOS | SWS_ACCURATE_RND);
        const bool swap = turns % 2 == 1;
        return Turned(Rgb(frame, swap ? height : width, swap ? width : height, SWS_LANCZOS), turns);
    }

    // frame in RGB at w x h. Lanczos on the planes as coded, chroma brought to full size after
    // the scaling, as the libraries' own scale filter does: measured on a 1080p pan against its
    // frames scaled so, 35.9 dB where bicubic with full-size chroma gave 34.0.
    RgbPicture Rgb(const AVFrame& frame, int w, int h, int flags) {
        scaler_ = sws_getCachedContext(scaler_, frame.width, frame.height,
                                       static_cast<AVPixelFormat>(frame.format), w, h,
                                       AV_PIX_FMT_RGB24, flags, nullptr, nullptr, nullptr);
        if (scaler_ == nullptr) throw Failure("cannot scale its frames");
        const int* matrix = sws_getCoefficients(ColourMatrix(frame));
        sws_setColorspaceDetails(scaler_, matrix, FullRange(frame) ? 1 : 0,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        RgbPicture picture;
        picture.width = w;
        picture.height = h;
        picture.rgb.resize(std::size_t(w) * std::size_t(h) * 3);
        std::uint8_t* planes[4] = {picture.rgb.data(), nullptr, nullptr, nullptr};
        const int strides[4] = {w * 3, 0, 0, 0};
        if (sws_scale(scaler_, frame.data, frame.linesize, 0, frame.height, planes, strides) != h)
            throw Failure("cannot scale its frames");
        return picture;
    }

    // A YUV frame scaled on its side to the page's size and then turned upright, still YUV
    // with its chroma halved across the page's width as the RGB of a frame turned first
    // would have it; null for a frame of another kind, which is scaled into RGB and then
    // turned. Rounded, not dithered, as the planes are scaled twice: dithered, the page was
    // 0.3 dB further from the frame turned first.
    const AVFrame* ScaledUpright(const AVFrame& frame, int width, int height, int turns) {
        // The scaler's RGB keeps all the chroma of a frame that has all of it, either way up.
        const auto* kind = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
        if (kind == nullptr || kind->nb_components < 3 ||
            (kind->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL)) ||
            (kind->log2_chroma_w == 0 && kind->log2_chroma_h == 0))
            return nullptr;
        const bool swap = turns % 2 == 1;
        const AVPixelFormat format = swap ? AV_PIX_FMT_YUV440P : AV_PIX_FMT_YUV422P;
        const int w = swap ? height : width, h = swap ? width : height;
        if (!side_) side_.reset(av_frame_alloc());
        if (!upright_) upright_.reset(av_frame_alloc());
        if (!side_ || !upright_) throw Failure("not enough memory");
        if (!ShapeFrame(*side_, format, w, h)) throw Failure("not enough memory");
        const bool full = FullRange(frame);
        side_->colorspace = frame.colorspace;
        side_->color_range = full ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
        sideScaler_ = sws_getCachedContext(
            sideScaler_, frame.width, frame.height, static_cast<AVPixelFormat>(frame.format), w, h,
            format, SWS_LANCZOS | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
        if (sideScaler_ == nullptr) throw Failure("cannot scale its frames");
        // The range stays as coded: the RGB is made from these planes.
        const int* matrix = sws_getCoefficients(ColourMatrix(frame));
        sws_setColorspaceDetails(sideScaler_, matrix, full ? 1 : 0, matrix, full ? 1 : 0, 0,
                                 1 << 16, 1 << 16);
        if (sws_scale(sideScaler_, frame.data, frame.linesize, 0, frame.height, side_->data,
                      side_->linesize) != h)
            throw Failure("cannot scale its frames");
        if (!TurnFrame(*side_, turns, *upright_)) throw Failure("not enough memory");
        return upright_.get();
    }

    ClipInput input_;
    const ClipPlan& plan_;
    struct ContextDeleter {
        void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
    };
    std::unique_ptr<AVCodecContext, ContextDeleter> contextOwner_;
    AVCodecContext* context_ = nullptr;
    AVPacket* packet_ = nullptr;
    FramePtr held_;                 // the latest frame decoded at or before the next page's time
    FramePtr pending_;              // a frame decoded past the next page, given back first
    SwsContext* scaler_ = nullptr;  // into the page's RGB
    SwsContext* sideScaler_ = nullptr;   // a frame to be turned, into YUV on its side
    FramePtr side_;                      // the latest such page on its side
    FramePtr upright_;                   // the latest frame or page turned upright
    std::vector<std::int64_t> planned_;  // the time stamps of the pages' frames, ascending
    std::int64_t lastPts_ = AV_NOPTS_VALUE;
    std::int64_t shown_ = 0;      // frames given since the last seek
    std::optional<Damaged> cut_;  // damage met on one thread, thrown once the frames run out
    bool ended_ = false;
    bool draining_ = false;
    int next_ = 0;
};

}  // namespace

struct ClipFrames::State {
    std::mutex mutex;
    std::unique_ptr<Decoder> decoder;  // open only while pages are asked for
    int width = 0;                     // the size and turn of the pages kept
    int height = 0;
    PageTurn turn;
    std::map<int, RgbPicture> kept;     // pages decoded ahead of the one asked for
    std::optional<std::string> damage;  // once met, the pages from it on fail with it
    bool oneThread = false;             // decoding on this thread alone since damage was met
    // Lanes: decided with the first decoder; given up for the one decoder once a lane meets
    // damage or fails, which that decoder then meets as one thread does.
    std::optional<bool> lanes;
    enum Stretch : char { kNotDecoded, kDecoding, kDecoded };
    std::vector<int> stretchStarts;  // the first page of each, ascending
    std::vector<Stretch> stretches;
    std::vector<std::unique_ptr<Decoder>> idle;  // lanes' decoders between stretches
    int lanesBusy = 0;
    std::condition_variable laneDone;  // a page posted, or a lane finished
};

namespace {

// The first page of each stretch of pages decoded from one key frame.
std::vector<int> StretchStarts(const ClipPlan& plan) {
    std::vector<int> starts;
    for (std::size_t page = 0; page < plan.pages.size(); ++page)
        if (page == 0 || plan.pages[page].seekTs != plan.pages[page - 1].seekTs)
            starts.push_back(int(page));
    return starts;
}

// Whether the clip's pages are decoded on lanes: every frame a page, so that no frame between
// pages goes undecoded; damage failing the whole file, so that pages a lane made past damage
// that another lane met outlive nothing; stretches enough for lanes, and each short enough
// that the pages a lane makes ahead stay within keep.
bool DecodesOnLanes(const Decoder& decoder, const ClipPlan& plan, bool keepBeforeDamage,
                    const std::vector<int>& starts, std::size_t keep) {
    if (WorkerCount() < kLanesFromWorkers || keepBeforeDamage || plan.frameStep != 0 ||
        starts.size() < 2 || static_cast<std::int64_t>(plan.pages.size()) != plan.facts.frames ||
        !decoder.InOrderCoding())
        return false;
    for (std::size_t s = 0; s < starts.size(); ++s) {
        const int end = s + 1 < starts.size() ? starts[s + 1] : int(plan.pages.size());
        if (std::size_t(end - starts[s]) * kLanes > keep) return false;
    }
    return true;
}

}  // namespace

ClipFrames::ClipFrames(std::string path, ClipPlan plan, bool keepBeforeDamage)
    : path_(std::move(path)),
      plan_(std::move(plan)),
      keepBeforeDamage_(keepBeforeDamage),
      state_(std::make_unique<State>()) {}

ClipFrames::~ClipFrames() = default;

RgbPicture ClipFrames::Page(int index, int width, int height, const PageTurn& turn) {
    if (index < 0 || index >= static_cast<int>(plan_.pages.size()))
        throw ImagingError("The clip \"" + path_ + "\" has no page " + std::to_string(index + 1) +
                           ".");
    State& state = *state_;
    std::unique_lock lock(state.mutex);
    if (state.width != width || state.height != height || !(state.turn == turn)) {
        state.kept.clear();
        state.width = width;
        state.height = height;
        state.turn = turn;
    }
    if (auto found = state.kept.find(index); found != state.kept.end()) {
        RgbPicture page = std::move(found->second);
        state.kept.erase(found);
        return page;
    }
    if (state.damage) throw ImagingError(*state.damage);
    const std::size_t keep = std::max(
        kKeptPages, kKeptBytes / std::max<std::size_t>(std::size_t(width) * height * 3, 1));
    bool fresh = false;  // a decoder just opened, not yet at the page
    if (!state.lanes) {
        fresh = true;
        state.decoder =
            std::make_unique<Decoder>(path_, plan_, std::min(WorkerCount(), kMaxDecoderThreads));
        state.stretchStarts = StretchStarts(plan_);
        state.lanes =
            DecodesOnLanes(*state.decoder, plan_, keepBeforeDamage_, state.stretchStarts, keep);
        if (*state.lanes) {
            state.decoder.reset();
            state.stretches.assign(state.stretchStarts.size(), State::kNotDecoded);
        }
    }
    if (*state.lanes)
        if (std::optional<RgbPicture> page = OnLane(lock, index, width, height, turn))
            return std::move(*page);
    const bool reposition = fresh || !state.decoder || index < state.decoder->NextPage() ||
                            index > state.decoder->NextPage() + int(keep);
    // Frame and slice threads take the cores' spare time between the pages' quantising; a run
    // held to one core decodes on this thread alone.
    const int threads = std::min(WorkerCount(), kMaxDecoderThreads);
    for (bool again = false;; again = true) {
        try {
            if (!state.decoder)
                state.decoder =
                    std::make_unique<Decoder>(path_, plan_, state.oneThread ? 1 : threads);
            if (reposition || again) state.decoder->SeekTo(index);
            for (;;) {
                const int next = state.decoder->NextPage();
                RgbPicture page = state.decoder->DecodeNext(width, height, turn);
                // The last page lets the decoder go: a made animation holds no open clip.
                if (next + 1 == static_cast<int>(plan_.pages.size())) state.decoder.reset();
                if (next == index) return page;
                state.kept[next] = std::move(page);
                while (state.kept.size() > keep) state.kept.erase(state.kept.begin());
            }
        } catch (const Decoder::Damaged& damaged) {
            state.decoder.reset();
            // Frame threads meet damage up to a frame a thread sooner, with the frames before
            // it still in flight: from the page asked for on, the clip is decoded again on one
            // thread, so that the pages kept never depend on the thread count.
            if (!state.oneThread && threads > 1) {
                state.oneThread = true;
                continue;
            }
            // The writer ends this text with its own full stop.
            std::string text = damaged.what();
            if (!keepBeforeDamage_) throw ClipDamaged(text.substr(0, text.size() - 1));
            state.damage = std::string(damaged.what()) + " Nothing after it is used.";
            throw ImagingError(*state.damage);
        } catch (...) {
            state.decoder.reset();
            throw;
        }
    }
}

// Page index from a lane: the stretch that holds it decoded on this thread unless a lane is
// at it already or all are busy, when this thread waits. None once the lanes are given up.
std::optional<RgbPicture> ClipFrames::OnLane(std::unique_lock<std::mutex>& lock, int index,
                                             int width, int height, const PageTurn& turn) {
    State& state = *state_;
    const std::size_t stretch = std::size_t(
        std::upper_bound(state.stretchStarts.begin(), state.stretchStarts.end(), index) -
        state.stretchStarts.begin() - 1);
    for (;;) {
        if (!*state.lanes) return std::nullopt;
        if (auto found = state.kept.find(index); found != state.kept.end()) {
            RgbPicture page = std::move(found->second);
            state.kept.erase(found);
            return page;
        }
        if (state.stretches[stretch] == State::kDecoding || state.lanesBusy >= kLanes) {
            state.laneDone.wait(lock);
            continue;
        }
        // A stretch decoded whose page is gone (taken, and asked for again) is decoded again.
        state.stretches[stretch] = State::kDecoding;
        ++state.lanesBusy;
        std::unique_ptr<Decoder> decoder;
        if (!state.idle.empty()) {
            decoder = std::move(state.idle.back());
            state.idle.pop_back();
        }
        const int first = state.stretchStarts[stretch];
        const int last = stretch + 1 < state.stretchStarts.size()
                             ? state.stretchStarts[stretch + 1] - 1
                             : int(plan_.pages.size()) - 1;
        lock.unlock();
        bool failed = false;
        try {
            if (!decoder) decoder = std::make_unique<Decoder>(path_, plan_, 1);
            decoder->SeekTo(first);
            for (int page = first; page <= last; ++page) {
                RgbPicture picture = decoder->DecodeNext(width, height, turn);
                std::lock_guard posting(state.mutex);
                if (state.width == width && state.height == height && state.turn == turn)
                    state.kept[page] = std::move(picture);
                state.laneDone.notify_all();
            }
        } catch (...) {
            failed = true;  // the one decoder meets it again, as one thread does
        }
        lock.lock();
        --state.lanesBusy;
        state.stretches[stretch] = State::kDecoded;
        if (failed) state.lanes = false;
        // The last page lets the decoders go: a made animation holds no open clip.
        if (failed || last + 1 == int(plan_.pages.size()))
            state.idle.clear();
        else
            state.idle.push_back(std::move(decoder));
        state.laneDone.notify_all();
    }
}

}  // namespace imaging
