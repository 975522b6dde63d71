// The animation core: the rules and the jobs (making an animation of pictures, dividing an
// animated GIF, cutting a burst picture or a grid) that the window and gifloom-cli share.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "gifloom/animation/animation_rules.h"
#include "gifloom/animation/animation_size.h"
#include "gifloom/animation/page_edit.h"
#include "gifloom/animation/picture_fit.h"
#include "gifloom/imaging/gif/gif_size_fit.h"
#include "gifloom/imaging/video/clip.h"
#include "platform/ReplacingFile.h"

namespace imaging {
class PictureEngine;
}

namespace animation {

// The stage a job's progress counts.
enum class Stage { kReading, kMaking, kDividing };

// What a job tells as it goes. Both may be left unset. Progress comes from the thread that
// called the job.
struct JobObserver {
    // After each picture, page or piece: how many of the total are done.
    std::function<void(Stage stage, int done, int total)> progress;
    // A picture that gives no page: its index among the job's pictures and the text a user
    // reads. The job goes on without it.
    std::function<void(int index, const std::string& reason)> pictureFailed;
    // A picture of several pages, of which only the first becomes a page (the window's
    // rule): its index among the job's pictures and its page count.
    std::function<void(int index, int pageCount)> morePagesUnused;
    // A clip or picture whose damage was let pass (MakeSettings::clips.keepBeforeDamage): a
    // clip gives the pages before it, a picture its pixels as they decode. Its index and
    // the damage, for the user.
    std::function<void(int index, const std::string& damage)> damageKept;
    // A picture whose pixels fail only while the file is written, told as pictureFailed is;
    // unset: pictureFailed hears of it. Lets a caller hold these messages until the file is
    // done.
    std::function<void(int index, const std::string& reason)> pictureFailedWhileSaving;
    // With a size limit, after each coding of the search: its number from 1, its bytes
    // (estimated when it was stopped past the limit) and whether it fits.
    std::function<void(int coding, std::uintmax_t bytes, bool fits)> sizeSearch;
};

// How a file of pages is saved.
struct SaveSettings {
    bool repeat = true;  // false: the file has no loop block and plays once
    Coding coding = kWindowCoding;
    // What the command line may change of the coding: a page's palette entries at most (2 to
    // 256), error diffusion (0: none, to 1: full), and the lossy level in place of the
    // coding's own (GifQuality::lossy; none: the coding's).
    int colours = 256;
    float dithering = 0;
    bool orderedDither = false;  // with dithering: a Bayer threshold in place of diffusion
    std::optional<int> lossy;
    std::optional<std::uintmax_t> maxBytes;  // the file's size at most
    std::uint16_t loopCount = 0;  // with repeat: plays this many more times (0: for ever)
    // false: a file at the path is refused (OutputRefused), also one that appears there
    // while the pages are written
    bool replaceExisting = true;
};

// Saves every page of pages (assembled, their loop flag set) as one animated GIF at path,
// whole or not at all. The observer's pictureFailed hears of pages whose pictures fail only
// while written, by page index. Without maxBytes the result is empty; with it, the fit
// found (nothing is written when it does not fit). Throws imaging::ImagingError or
// std::system_error.
std::optional<imaging::GifFit> SavePages(const imaging::PictureEngine& pages,
                                         const std::string& path, const SaveSettings& settings,
                                         const JobObserver& observer = {});

// Everything that makes an animation of pictures.
struct MakeSettings {
    SizeSettings size;
    int pageInterval = 0;  // milliseconds
    SaveSettings save{};
    // Each picture's own delay in milliseconds, by its index; empty: pageInterval for all.
    std::vector<int> pictureIntervals{};
    // An animated GIF among the pictures gives every page, each with its own delay, instead
    // of its first page only (the window's rule).
    bool allPages = false;
    // How a video clip among the pictures gives its pages, every one with its own delay.
    imaging::ClipSampling clips{};
    // The clamps of the computed size; empty: the string table's, as in the window. The
    // size is also held to kMaxAnimationPixels.
    std::optional<SizeLimits> limits{};
    // With allPages: the save's repeat and loopCount are those of the first animated GIF
    // taken whole (its loop block's count, or no block), when there is one.
    bool loopFromGif = false;
    // The pages that the pictures give (an animated GIF taken whole every frame), chosen,
    // ordered and re-timed, and the loop count; an index beyond them is refused
    // (EditRefused) before any picture is decoded, and so is an index when a picture could
    // not be read.
    PageEdit edit{};
    // The pages play this many times as fast (kSpeedRange), after the edit, the GIFs' own
    // delays and pageInterval: SpeedPages.
    double speed = 1;
    // With allPages: when every picture is a GIF, the animation takes the first one's own
    // size (size is not consulted), so that GIFs taken whole are not scaled.
    bool gifsKeepTheirSize = false;
    // The caller's own reading of a picture's size, by its index in pictures (the window's,
    // through its work control); whatever it throws ends the job. Set: no header is queried
    // beforehand, each picture is read only where the size rule and the scaling need it, and
    // allPages is not consulted. Unset: every header is queried first and a picture that
    // cannot be read is left out before the size is chosen.
    std::function<PictureSize(int index)> pictureSize{};
    // The out may be one of the pictures (the window's Save): every page is read before the
    // finished file takes out's place. Unset, such an out is refused.
    bool outMayBeAPicture = false;
    // A picture's (nearly) clear pixels stay transparent in the GIF, unless background is
    // set: then they are laid on it. Off, they are laid on black, as the window does.
    bool keepTransparency = false;
    // The colour that pictures' clear pixels are laid on and the bars of a picture narrower
    // or lower than the animation take; empty: black.
    std::optional<std::array<std::uint8_t, 3>> background{};
    // With keepTransparency: the colour that partly clear pixels are laid on, so that only
    // wholly clear ones stay transparent (before background, which then lays those).
    std::optional<std::array<std::uint8_t, 3>> matte{};
    // How each picture is laid into the frame; the window's is kLetterbox.
    Fit fit = Fit::kLetterbox;
    // Cut from each picture before it is fitted; the size rule sees the rectangle's size. A
    // picture it does not lie within gives no page and is told as one that cannot be read
    // (with pictureSize: its reading throws ImagingError, which ends the job).
    std::optional<PixelRect> crop{};
    // Each picture, GIF page and clip page turned after the crop, before it is fitted; the
    // size rule sees the cut and turned sides.
    imaging::PageTurn turn{};
};

// An animation of more than kMaxAnimationPages pages, refused before any picture is
// decoded; what() names the file that gives too many (the output, a list or a manifest).
class PagesRefused : public std::runtime_error {
public:
    explicit PagesRefused(const std::string& name);
};

// The animation's size is more pixels than a GIF of ours may have; what() says the size.
class SizeRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An out that make will not write: one of its own pictures (whatever path names it), or a
// file that exists when the save's replaceExisting is off. what() names out; nothing is written.
class OutputRefused : public std::runtime_error {
public:
    enum class Reason { kIsAPicture, kExists };
    OutputRefused(Reason reason, const std::string& message)
        : std::runtime_error(message), reason_(reason) {}
    Reason reason() const { return reason_; }

private:
    Reason reason_;
};

struct MadeAnimation {
    int pages = 0;  // pages in the file; 0 when no picture could be read and nothing was written
    std::optional<imaging::GifFit> fit;  // with a size limit: what was reached
};

// Makes one animated GIF at out of the pictures, a page each in order, as the window's Save
// does (a video clip, which the window refuses, gives its pages as settings.clips says,
// sized by its display size): the animation size by the size rule (a picture whose header cannot be
// read is left out before the size is chosen), each picture scaled to touch that frame, then saved.
// Every picture left out is told to the observer by its index in pictures. Refuses out
// (OutputRefused) and proves that it can be written before any work. Throws OutputRefused,
// PagesRefused, SizeRefused and EditRefused (all before any picture is decoded; more
// pictures than pages are refused before any header is read, and an animated GIF's pages
// are counted from its index, a clip's from its plan), imaging::ImagingError or
// std::system_error.
MadeAnimation MakeAnimation(const std::vector<std::string>& pictures, const std::string& out,
                            const MakeSettings& settings, const JobObserver& observer = {});

// A picture the divide jobs refuse; what() is the user's message, naming the file.
class NotDividable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where a divide job's pieces go. prepare hears the number of pieces once, before any is
// written, and may throw to stop the job. place puts piece index (from 0) in its place by
// calling write with the file it is to be written into (a ReplacingFile's Out(), or a
// ReplacingFileSet's); it is called from two threads at once.
struct PieceSink {
    std::function<void(int count)> prepare;
    std::function<void(int index, const std::function<void(const FileOut& out)>& write)> place;
};

// What dividing a GIF found besides its pages.
struct DividedGif {
    std::vector<int> delays;  // of each page, milliseconds
    int loopCount = -1;       // the loop block's count (0: for ever); -1: no loop block
};

// Writes each page of the animated GIF in, composed as viewers show it, as a lossless
// picture. Throws NotDividable for a GIF of one page or a picture of another format, and
// whatever writing a page throws (the first failure stops the job).
DividedGif DivideGif(const std::string& in, const PieceSink& sink,
                     const JobObserver& observer = {});

// Writes the gridSize x gridSize shots of the burst picture in (kDivide4Grid or
// kDivide9Grid), row by row from the top left, as lossless pictures. Throws NotDividable
// when in is not a burst picture, and whatever writing a tile throws (the first failure
// stops the job).
void CutBurst(const std::string& in, int gridSize, const PieceSink& sink,
              const JobObserver& observer = {});

// Writes the columns x rows equal tiles of the picture in (1 to kMaxGridTiles in all), row
// by row from the top left, as lossless pictures. Throws NotDividable when in has more than
// one page or its width or height is not a multiple of columns or rows, and whatever
// writing a tile throws (the first failure stops the job).
void CutGrid(const std::string& in, int columns, int rows, const PieceSink& sink,
             const JobObserver& observer = {});

}  // namespace animation
