// The make job: pictures queried, sized, assembled, edited and saved, as the window's Save does.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gifloom/animation/animation.h"
#include "gifloom/animation/assembly.h"
#include "gifloom/animation/picture_kinds.h"
#include "gifloom/imaging/common/ImagingError.h"
#include "gifloom/imaging/engine/PictureEngine.h"
#include "gifloom/imaging/engine/query_file.h"
#include "gifloom/output/save_animation.h"

namespace animation {
namespace {

PictureSize SizeOf(const imaging::FileInfo& info) {
    return {static_cast<float>(info.width), static_cast<float>(info.height)};
}

void Tell(const JobObserver& observer, int index, const std::string& reason) {
    if (observer.pictureFailed) observer.pictureFailed(index, reason);
}

// The pictures that take part, by their index, with their sizes. The window refuses a
// picture it cannot query when it is added, so such a picture never counts for the size.
struct Queried {
    std::vector<int> indexes;
    std::vector<std::string> paths;
    std::vector<PictureSize> sizes;                // while querying; then held by sizeOf
    std::function<PictureSize(int index)> sizeOf;  // by index in paths
    std::vector<bool> allPages;  // an animated GIF that gives every page, or a clip
    std::vector<std::shared_ptr<imaging::ClipFrames>> clips;
    std::vector<int> pageCounts;      // that each picture gives, by index in paths
    std::size_t pages = 0;            // that the pictures give, counted from their headers
    bool allGifs = true;              // every picture that takes part is a GIF
    std::optional<int> firstGifLoop;  // of the first GIF giving every page: its loop count,
                                      // -1 for none
    // Of an animated GIF taken whole and cut as a clip is (--start, --duration), by its index
    // in paths: the pages in the part, with their delays there.
    std::unordered_map<int, std::vector<EditedPage>> gifParts;
    // Pictures whose damage is let pass for as long as the job runs.
    std::vector<std::shared_ptr<const void>> damageKept;
};

// Whether GIFs taken whole are cut to a part of their time, as clips are.
bool CutsGifs(const MakeSettings& settings) {
    return settings.clips.start > 0 || settings.clips.duration.has_value();
}

// The pages of the GIF queried as info in the part the clip sampling takes, from the delays
// of its index; throws ImagingError when the part holds none.
std::vector<EditedPage> GifPart(const imaging::FileInfo& info, const imaging::ClipSampling& part) {
    std::vector<EditedPage> pages = PagesInPart(info.delaysMs, part.start, part.duration);
    if (pages.empty()) {
        double seconds = 0;
        for (const int delay : info.delaysMs) seconds += delay / 1000.0;
        char text[160];
        std::snprintf(text, sizeof text,
                      "the part taken by --start and --duration holds no page of this GIF, "
                      "which plays %.2f s.",
                      seconds);
        throw imaging::ImagingError(text);
    }
    return pages;
}

// As CutAndTurnedSize, with the settings' crop and turn.
PictureSize CutAndTurnedSize(PictureSize size, const MakeSettings& settings) {
    return animation::CutAndTurnedSize(size, settings.crop, settings.turn);
}

// Counts the pages a picture gives; the job stops at the first beyond what an animation
// may have, before any picture is decoded.
void CountPages(Queried& queried, std::size_t pages, const std::string& out) {
    queried.pages += pages;
    if (queried.pages > kMaxAnimationPages) throw PagesRefused(out);
}

// A picture that libvips cannot read may be a clip; a clip's pages come from its plan, made
// here before any frame is decoded. Returns false for a file that is no clip either.
bool QueryClip(const std::string& path, int index, const MakeSettings& settings,
               const std::string& out, const JobObserver& observer, Queried& queried) {
    if (!imaging::LooksLikeClip(path)) return false;
    auto clip = std::make_shared<imaging::ClipFrames>(path, imaging::PlanClip(path, settings.clips),
                                                      settings.clips.keepBeforeDamage);
    const PictureSize size = CutAndTurnedSize(
        {static_cast<float>(clip->Plan().width), static_cast<float>(clip->Plan().height)},
        settings);
    CountPages(queried, clip->Plan().pages.size(), out);
    if (!clip->Plan().damage.empty() && observer.damageKept)
        observer.damageKept(index, clip->Plan().damage);
    queried.sizes.push_back(size);
    queried.allPages.push_back(true);
    queried.pageCounts.push_back(static_cast<int>(clip->Plan().pages.size()));
    queried.allGifs = false;
    queried.indexes.push_back(index);
    queried.paths.push_back(path);
    queried.clips.push_back(std::move(clip));
    return true;
}

// A picture whose data is damaged is made as it decodes, and said to be.
std::shared_ptr<const void> KeepDamage(const std::string& path, int index,
                                       const imaging::FileInfo& info, const JobObserver& observer) {
    imaging::KeptDamage kept = imaging::LetDamagePass(path, info.formatCode);
    if (!kept.damage.empty() && observer.damageKept)
        observer.damageKept(
            index, "\"" + path + "\" is damaged (" + kept.damage + "); it is made as it decodes");
    return std::move(kept.hold);
}

// Every picture gives a page or more: more pictures than an animation may have pages are
// refused before any header is read, and each animated GIF taken whole counts its frames,
// from its index, as it is queried.
Queried QueryPictures(const std::vector<std::string>& pictures, const std::string& out,
                      const MakeSettings& settings, const JobObserver& observer) {
    if (pictures.size() > kMaxAnimationPages) throw PagesRefused(out);
    Queried queried;
    const bool allPages = settings.allPages;
    for (int i = 0; i < static_cast<int>(pictures.size()); ++i) {
        const std::string& path = pictures[static_cast<std::size_t>(i)];
        imaging::FileInfo info;
        try {
            info = imaging::QueryFile(path);
        } catch (const imaging::ImagingError& error) {
            try {
                if (QueryClip(path, i, settings, out, observer, queried)) continue;
                Tell(observer, i, error.UserText());
            } catch (const imaging::ImagingError& clipError) {
                Tell(observer, i, clipError.UserText());
            }
            continue;
        }
        const bool everyPage = allPages && IsAnimatedGif(info.pageCount, info.formatCode);
        PictureSize size{};
        std::vector<EditedPage> part;
        try {
            if (settings.clips.keepBeforeDamage)
                queried.damageKept.push_back(KeepDamage(path, i, info, observer));
            size = CutAndTurnedSize(SizeOf(info), settings);
            if (everyPage && CutsGifs(settings)) part = GifPart(info, settings.clips);
        } catch (const imaging::ImagingError& error) {
            Tell(observer, i, error.UserText());
            continue;
        }
        queried.sizes.push_back(size);
        // A GIF's frames all have its screen's size, so the size rule needs no page of it
        // but the first.
        const int pageCount = part.empty() ? info.pageCount : static_cast<int>(part.size());
        if (!part.empty())
            queried.gifParts.emplace(static_cast<int>(queried.paths.size()), std::move(part));
        CountPages(queried, everyPage ? static_cast<std::size_t>(pageCount) : 1, out);
        if (everyPage && !queried.firstGifLoop) queried.firstGifLoop = info.loopCount;
        if (info.pageCount > 1 && !everyPage && observer.morePagesUnused)
            observer.morePagesUnused(i, info.pageCount);
        queried.allPages.push_back(everyPage);
        queried.pageCounts.push_back(everyPage ? pageCount : 1);
        queried.allGifs = queried.allGifs && info.formatCode == imaging::kFormatGif;
        queried.indexes.push_back(i);
        queried.paths.push_back(path);
    }
    // Each header is read once here; reading it again per page would only repeat the work
    // in front of the first decode.
    queried.sizeOf = [sizes = std::move(queried.sizes)](int index) {
        return sizes.at(static_cast<std::size_t>(index));
    };
    return queried;
}

// Every picture as the caller lists it, read by the caller's own means when needed.
Queried TakeAsListed(const std::vector<std::string>& pictures,
                     const std::function<PictureSize(int index)>& pictureSize,
                     const std::optional<PixelRect>& crop) {
    Queried queried;
    for (int i = 0; i < static_cast<int>(pictures.size()); ++i) {
        queried.indexes.push_back(i);
        queried.paths.push_back(pictures[static_cast<std::size_t>(i)]);
        queried.allPages.push_back(false);
        queried.pageCounts.push_back(1);
    }
    queried.allGifs = false;
    queried.sizeOf = pictureSize;
    if (crop) {
        queried.sizeOf = [pictureSize, crop, paths = queried.paths](int index) {
            try {
                return CutSize(pictureSize(index), crop);
            } catch (const imaging::ImagingError& error) {
                throw imaging::ImagingError("\"" + paths.at(std::size_t(index)) +
                                            "\": " + error.UserText());
            }
        };
    }
    return queried;
}

OutputRefused AlreadyExists(const std::string& out) {
    return OutputRefused(OutputRefused::Reason::kExists, out + ": already exists; nothing written");
}

// Writing over a picture that is still to be read would lose it, whatever --force says; the
// file counts, not its name, so links and other spellings of the same path are caught.
void RefuseUnsafeOutput(const std::vector<std::string>& pictures, const std::string& out,
                        bool replaceExisting, bool outMayBeAPicture) {
    struct stat target {};
    if (::stat(out.c_str(), &target) != 0) return;
    for (const std::string& picture : outMayBeAPicture ? std::vector<std::string>{} : pictures) {
        struct stat input {};
        if (::stat(picture.c_str(), &input) == 0 && input.st_dev == target.st_dev &&
            input.st_ino == target.st_ino)
            throw OutputRefused(
                OutputRefused::Reason::kIsAPicture,
                out + ": is the picture " + picture + " given to make it from; nothing written");
    }
    if (!replaceExisting) throw AlreadyExists(out);
}

// The loop of the first animated GIF taken whole, when the settings ask for it.
SaveSettings SavingOf(const MakeSettings& settings, const Queried& queried) {
    SaveSettings save = settings.save;
    if (settings.allPages && settings.loopFromGif && queried.firstGifLoop) {
        save.repeat = *queried.firstGifLoop >= 0;
        save.loopCount = static_cast<std::uint16_t>(std::max(*queried.firstGifLoop, 0));
    }
    if (settings.edit.loopCount) {
        save.repeat = true;
        save.loopCount = *settings.edit.loopCount;
    }
    return save;
}

// GIFs taken whole, and nothing else, are not scaled unless a size is asked for.
SizeSettings SizeRuleOf(const MakeSettings& settings, const Queried& queried) {
    SizeSettings size = settings.size;
    if (settings.gifsKeepTheirSize && settings.allPages && queried.allGifs) {
        size.sizeRule = SizeRule::kFirstPicture;
        size.sizeMultiplier = 1;
    }
    return size;
}

// The edit's pages, checked against the pages the pictures give before any is decoded.
// An index means a page only while every picture's pages are known.
std::vector<EditedPage> PlanEdit(const MakeSettings& settings, const Queried& queried,
                                 std::size_t pictureCount) {
    if (!settings.edit.ChangesPages()) return {};
    if (settings.edit.NamesPages() && queried.paths.size() != pictureCount)
        throw EditRefused(
            "pages are chosen by their index among every picture's pages, and not every "
            "picture could be read");
    int given = 0;
    for (const int count : queried.pageCounts) given += count;
    return EditPages(settings.edit, given, kMaxAnimationPages);
}

// The pages of from played settings' speed times as fast, laid into sped; pictureOfPage
// follows them. Returns the engine that holds the pages now.
imaging::PictureEngine& Speeded(imaging::PictureEngine& from, imaging::PictureEngine& sped,
                                double speed, std::vector<int>& pictureOfPage) {
    if (speed == 1) return from;
    std::vector<int> delays;
    for (int page = 0; page < from.PageCount(); ++page) delays.push_back(from.PageDelayOf(page));
    std::vector<int> pictures;
    for (const int page : LayPages(from, sped, SpeedPages(delays, speed, kMaxAnimationPages)))
        pictures.push_back(pictureOfPage.at(static_cast<std::size_t>(page)));
    pictureOfPage = std::move(pictures);
    return sped;
}

}  // namespace

std::optional<imaging::GifFit> SavePages(const imaging::PictureEngine& pages,
                                         const std::string& path, const SaveSettings& settings,
                                         const JobObserver& observer) {
    imaging::GifObserver gif;
    if (observer.pictureFailed) {
        gif.pageFailed = [&observer](std::size_t page, const std::string& reason) {
            observer.pictureFailed(static_cast<int>(page), reason);
        };
    }
    if (observer.progress) {
        gif.progress = [&observer](std::size_t done, std::size_t total) {
            observer.progress(Stage::kMaking, static_cast<int>(done), static_cast<int>(total));
        };
    }
    gif.sizeSearch = observer.sizeSearch;
    imaging::GifQuality quality = QualityOf(settings.coding);
    quality.colours = settings.colours;
    quality.dithering = settings.dithering;
    quality.orderedDither = settings.orderedDither;
    if (settings.lossy) {
        // Asked for, the loss reaches pages kept in their own colours too (GIFs taken whole).
        quality.lossy = *settings.lossy;
        quality.lossyFloor = imaging::kAskedLossyFloor;
    }
    const output::Placing placing =
        settings.replaceExisting ? output::Placing::kReplace : output::Placing::kAsNew;
    try {
        if (!settings.maxBytes) {
            output::SaveAnimation(pages, path, settings.repeat, gif, quality, settings.loopCount,
                                  placing);
            return std::nullopt;
        }
        return output::SaveAnimationWithin(pages, path, settings.repeat, *settings.maxBytes, gif,
                                           quality, settings.loopCount, placing);
    } catch (const std::system_error& error) {
        if (placing == output::Placing::kAsNew && error.code().value() == EEXIST)
            throw AlreadyExists(path);
        throw;
    }
}

MadeAnimation MakeAnimation(const std::vector<std::string>& pictures, const std::string& out,
                            const MakeSettings& settings, const JobObserver& observer) {
    // Before any work, so that a long make does not end in a file it cannot write.
    RefuseUnsafeOutput(pictures, out, settings.save.replaceExisting, settings.outMayBeAPicture);
    output::ProveWritable(out);
    const Queried queried = settings.pictureSize
                                ? TakeAsListed(pictures, settings.pictureSize, settings.crop)
                                : QueryPictures(pictures, out, settings, observer);
    if (queried.paths.empty()) return {};
    const std::vector<EditedPage> plan = PlanEdit(settings, queried, pictures.size());
    const PixelSize size = ComputeAnimationSize(
        SizeRuleOf(settings, queried), static_cast<int>(queried.paths.size()), queried.sizeOf,
        settings.limits ? *settings.limits : AnimationSizeLimits());
    if (std::uint64_t(size.width) * std::uint64_t(size.height) > kMaxAnimationPixels)
        throw SizeRefused(out + ": the animation would be " + std::to_string(size.width) + "x" +
                          std::to_string(size.height) + ", more pixels than " +
                          MaxAnimationPixelsText() + "; nothing written");
    // Looping whatever the repeat setting, as the window assembles for Save: the saving
    // writes the loop block as the save settings ask.
    const bool keepsAlpha = settings.keepTransparency || settings.background.has_value();
    AssemblySettings assembly{size.width, size.height,  settings.pageInterval, true,
                              keepsAlpha, settings.fit, settings.crop,         settings.turn};
    assembly.matte = settings.matte;
    imaging::PictureEngine target, source;
    for (const auto& clip : queried.clips) source.AddClip(clip);
    // A path listed twice is one picture: its first index serves both.
    std::unordered_map<std::string, int> indexOfPath;
    for (std::size_t i = 0; i < queried.paths.size(); ++i)
        indexOfPath.emplace(queried.paths[i], static_cast<int>(i));
    const std::vector<int> pathOfPage = AssembleAnimation(
        target, source, queried.paths, assembly,
        [&](const std::string& path) { return queried.sizeOf(indexOfPath.at(path)); },
        [&](int index, const std::string& reason) {
            Tell(observer, queried.indexes[static_cast<std::size_t>(index)], reason);
        },
        [&observer](int done, int total) {
            if (observer.progress) observer.progress(Stage::kReading, done, total);
        },
        [&queried](int index) { return bool(queried.allPages[static_cast<std::size_t>(index)]); },
        [&queried](int index) -> const std::vector<EditedPage>* {
            const auto part = queried.gifParts.find(index);
            return part == queried.gifParts.end() ? nullptr : &part->second;
        });
    if (target.PageCount() == 0) return {};
    std::vector<int> pictureOfPage;
    for (const int path : pathOfPage)
        pictureOfPage.push_back(queried.indexes[static_cast<std::size_t>(path)]);
    // The pages of an animated GIF taken whole keep their own delays.
    if (!settings.pictureIntervals.empty()) {
        for (int page = 0; page < target.PageCount(); ++page) {
            const auto path = static_cast<std::size_t>(pathOfPage[std::size_t(page)]);
            if (queried.allPages[path]) continue;
            target.SetActivePage(page);
            target.SetPageDelay(settings.pictureIntervals.at(
                static_cast<std::size_t>(pictureOfPage[std::size_t(page)])));
        }
        target.SetActivePage(0);
    }
    imaging::PictureEngine edited;
    const bool editing = settings.edit.ChangesPages();
    if (editing) {
        std::vector<int> pictureOfEdited;
        for (const int page : LayEditedPages(target, edited, plan, pathOfPage, queried.pageCounts))
            pictureOfEdited.push_back(pictureOfPage[static_cast<std::size_t>(page)]);
        pictureOfPage = std::move(pictureOfEdited);
    }
    imaging::PictureEngine sped;
    imaging::PictureEngine& pages =
        Speeded(editing ? edited : target, sped, settings.speed, pictureOfPage);
    if (pages.PageCount() == 0) return {};
    pages.SetKeepTransparency(settings.keepTransparency && !settings.background);
    if (settings.background) pages.SetBackgroundColour(*settings.background);
    MadeAnimation made;
    made.pages = pages.PageCount();
    JobObserver saving;
    saving.progress = observer.progress;
    saving.sizeSearch = observer.sizeSearch;
    saving.pictureFailed = [&](int page, const std::string& reason) {
        --made.pages;
        const int picture = pictureOfPage.at(static_cast<std::size_t>(page));
        if (observer.pictureFailedWhileSaving)
            observer.pictureFailedWhileSaving(picture, reason);
        else
            Tell(observer, picture, reason);
    };
    made.fit = SavePages(pages, out, SavingOf(settings, queried), saving);
    return made;
}

}  // namespace animation
