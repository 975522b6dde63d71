// gifloom-cli optimize FILE...: each GIF coded anew in place, kept only when it is smaller.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "gifloom/animation/animation.h"
#include "gifloom/cli/commands.h"
#include "gifloom/cli/file_message.h"
#include "gifloom/cli/number_text.h"
#include "gifloom/cli/picture_options.h"
#include "gifloom/cli/progress_line.h"
#include "gifloom/cli/standard_output.h"
#include "gifloom/imaging/common/ImagingError.h"
#include "gifloom/imaging/engine/describe_gif.h"
#include "gifloom/imaging/gif/GifFrameSource.h"
#include "gifloom/imaging/gif/gif_index.h"
#include "gifloom/output/save_animation.h"
#include "platform/ReplacingFile.h"
#include "platform/write_all.h"

namespace cli {
namespace {

// What make does to a GIF taken whole and not edited: every page, its delay and the loop
// count as they were, at the GIF's own size, its clear pixels kept clear; exact unless a
// lossy level is given.
animation::MakeSettings OptimizeSettings(std::optional<int> lossy) {
    animation::MakeSettings settings;
    settings.allPages = true;
    settings.loopFromGif = true;
    settings.gifsKeepTheirSize = true;
    settings.keepTransparency = true;
    settings.limits = animation::kWideSizeLimits;
    settings.save.coding = lossy ? animation::Coding::kCompact : animation::Coding::kExact;
    settings.save.lossy = lossy;
    return settings;
}

// The file as it stood when the work began: one that changes meanwhile is not replaced.
struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    bool operator==(const Stamp& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

std::optional<Stamp> StampOf(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return Stamp{status.st_dev, status.st_ino, status.st_size, status.st_mtim};
}

// The made file's bytes into the target's replacement, which then takes its place.
void Replace(const std::string& made, const std::string& file) {
    const int in = ::open(made.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) throw std::system_error(errno, std::generic_category(), made);
    ReplacingFile replacement(file);
    std::error_code error = replacement.Created() ? std::error_code() : replacement.Error();
    std::vector<char> buffer(1 << 16);
    while (!error) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = std::error_code(errno, std::generic_category());
        if (n <= 0) break;
        error = WriteAll(replacement.Descriptor(), buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(in);
    if (!error) error = replacement.Commit();
    if (error) throw std::system_error(error, file);
}

// Whether two GIFs show the same: every pixel of what is shown, for as long, and the same loop
// count. Pages that one of them merged or split are compared over the time they are shown.
bool ShowTheSame(const std::string& a, const std::string& b) {
    const std::shared_ptr<const imaging::GifIndex> first = imaging::OpenGif(a);
    const std::shared_ptr<const imaging::GifIndex> second = imaging::OpenGif(b);
    if (first->width != second->width || first->height != second->height ||
        first->loopCount != second->loopCount)
        return false;
    imaging::GifFrameSource one(a, first), other(b, second);
    const std::size_t bytes = std::size_t(first->width) * std::size_t(first->height) * 4;
    const auto alike = [bytes](const std::uint8_t* p, const std::uint8_t* q) {
        for (std::size_t i = 0; i < bytes; i += 4) {
            // A pixel that shows nothing is the same whatever colour it holds.
            if (p[i + 3] == 0 && q[i + 3] == 0) continue;
            if (std::memcmp(p + i, q + i, 4) != 0) return false;
        }
        return true;
    };
    const int count = one.FrameCount(), otherCount = other.FrameCount();
    if (count == otherCount) {
        for (int f = 0; f < count; ++f) {
            if (one.DelayMsOf(f) != other.DelayMsOf(f) ||
                !alike(one.FramePixels(f).get(), other.FramePixels(f).get()))
                return false;
        }
        return true;
    }
    // Walk both timelines together; a page of no delay shows nothing for any time.
    long oneEnds = 0, otherEnds = 0;
    int f = -1, g = -1;
    long now = 0;
    for (;;) {
        while (f + 1 < count && oneEnds <= now) oneEnds += one.DelayMsOf(++f);
        while (g + 1 < otherCount && otherEnds <= now) otherEnds += other.DelayMsOf(++g);
        if (!alike(one.FramePixels(f).get(), other.FramePixels(g).get())) return false;
        if (oneEnds <= now && otherEnds <= now) return oneEnds == otherEnds;
        if ((oneEnds <= now) != (otherEnds <= now)) return false;
        now = std::min(oneEnds, otherEnds);
    }
}

std::string Percent(double share) {
    char text[16];
    std::snprintf(text, sizeof text, "%.1f%%", share * 100);
    return text;
}

// One file made anew beside itself; says what became of it. Returns false on failure.
bool Optimize(const std::string& file, const animation::MakeSettings& settings, bool quiet,
              std::ostream& out, std::ostream& err) {
    if (!imaging::IsGifFile(file)) {
        const bool there = StampOf(file).has_value();
        err << FileMessage("optimize", file, there ? "not a GIF file, unchanged" : "no such file");
        return false;
    }
    const std::optional<Stamp> before = StampOf(file);
    if (!before) {
        err << FileMessage("optimize", file, "no such file");
        return false;
    }
    // A file we may not replace is told before any work.
    output::ProveWritable(file);
    ProgressLine progress(err, !quiet);
    animation::JobObserver observer;
    std::string failure;
    observer.pictureFailed = [&failure](int, const std::string& reason) { failure = reason; };
    observer.progress = [&progress](animation::Stage stage, int done, int total) {
        const bool reading = stage == animation::Stage::kReading;
        progress.Show(reading ? "reading" : "making", static_cast<std::size_t>(done),
                      static_cast<std::size_t>(total), "pages");
    };
    StandardOutputFile made;
    const animation::MadeAnimation result =
        animation::MakeAnimation({file}, made.Path(), settings, observer);
    progress.End();
    if (result.pages == 0 || !failure.empty()) {
        err << FileMessage("optimize", file,
                           (failure.empty() ? "no page could be read" : failure) + ", unchanged");
        return false;
    }
    const std::optional<Stamp> madeStamp = StampOf(made.Path());
    if (!madeStamp) throw std::system_error(EIO, std::generic_category(), file);
    const auto oldBytes = static_cast<std::uintmax_t>(before->size);
    const auto newBytes = static_cast<std::uintmax_t>(madeStamp->size);
    if (newBytes >= oldBytes) {
        out << file << ": " << BytesText(oldBytes) << ", unchanged (coded anew it takes "
            << BytesText(newBytes) << ")\n";
        return true;
    }
    // Exact unless told otherwise, whatever the coding did: a file that would show anything
    // else is not put in place.
    if (!settings.save.lossy && !ShowTheSame(file, made.Path())) {
        out << file << ": " << BytesText(oldBytes)
            << ", unchanged (coded anew it would not show exactly the same pages)\n";
        return true;
    }
    if (StampOf(file) != before) {
        err << FileMessage("optimize", file, "changed while it was coded anew, unchanged");
        return false;
    }
    Replace(made.Path(), file);
    out << file << ": " << BytesText(oldBytes) << " -> " << BytesText(newBytes) << " ("
        << Percent(1 - double(newBytes) / double(oldBytes)) << " smaller)\n";
    return true;
}

// FILE... with --lossy N (or --lossy=N) anywhere before "--".
bool ParseOptimizeOptions(const std::vector<std::string>& args, std::optional<int>& lossy,
                          bool& quiet, std::vector<std::string>& files, std::ostream& err) {
    const auto refuse = [&](const std::string& problem) {
        ReportUsageError(err, "optimize: " + problem);
        return false;
    };
    const bool read = ForEachOption(args, files, [&](const std::string& arg, std::size_t& i) {
        if (arg == "--quiet") {
            quiet = true;
            return true;
        }
        const bool joined = arg.starts_with("--lossy=");
        if (arg != "--lossy" && !joined) return refuse("unknown option '" + arg + "'");
        if (!joined && ++i == args.size()) return refuse("--lossy needs a value");
        animation::MakeSettings parsed;
        if (const std::string problem = SetLossy(joined ? arg.substr(8) : args[i], parsed);
            !problem.empty())
            return refuse(problem);
        lossy = parsed.save.lossy;
        return true;
    });
    return read && (!files.empty() || refuse("no FILE given"));
}

}  // namespace

int RunOptimize(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::optional<int> lossy;
    bool quiet = false;
    std::vector<std::string> files;
    if (!ParseOptimizeOptions(args, lossy, quiet, files, err)) return kExitUsage;
    const animation::MakeSettings settings = OptimizeSettings(lossy);
    int result = kExitSuccess;
    // Each file on its own: one that fails is told and the others are still done.
    for (const std::string& file : files) {
        bool done = false;
        try {
            done = Optimize(file, settings, quiet, out, err);
        } catch (const std::system_error& error) {
            err << FileMessage("optimize", file, error.code().message() + ", unchanged");
        } catch (const imaging::ImagingError& error) {
            err << FileMessage("optimize", file, error.UserText() + ", unchanged");
        } catch (const animation::PagesRefused& error) {
            err << FileMessage("optimize", file, std::string(error.what()) + ", unchanged");
        } catch (const animation::SizeRefused& error) {
            err << FileMessage("optimize", file, std::string(error.what()) + ", unchanged");
        } catch (const std::bad_alloc&) {
            err << FileMessage("optimize", file, "not enough memory, unchanged");
        }
        if (!done) result = kExitFailure;
    }
    return result;
}

}  // namespace cli
