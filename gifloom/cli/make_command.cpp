// gifloom-cli make: the options of the make job, and what it tells on the way.
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <new>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

#include "gifloom/animation/animation.h"
#include "gifloom/animation/manifest.h"
#include "gifloom/cli/clip_options.h"
#include "gifloom/cli/commands.h"
#include "gifloom/cli/delay_text.h"
#include "gifloom/cli/edit_options.h"
#include "gifloom/cli/file_message.h"
#include "gifloom/cli/number_text.h"
#include "gifloom/cli/picture_lists.h"
#include "gifloom/cli/picture_options.h"
#include "gifloom/cli/progress_line.h"
#include "gifloom/cli/standard_input.h"
#include "gifloom/cli/standard_output.h"
#include "gifloom/imaging/common/ImagingError.h"
#include "platform/ascii_case.h"

namespace cli {
namespace {

// Far beyond any GIF, and small enough that no size overflows.
constexpr std::uintmax_t kMaxSizeLimit = std::uintmax_t{1} << 50;

// The delay of a page when neither --interval nor --fps is given. Browsers play delays of 0
// and 0.01 s as 0.1 s while other viewers play them as fast as they can; 0.1 s is played
// alike everywhere. The window keeps its own default.
constexpr int kDefaultDelayMs = 100;

// The job's settings start from the window's defaults; make codes compactly unless told.
struct MakeOptions {
    MakeOptions() {
        const animation::StartSettings defaults = animation::DefaultSettings();
        settings.size = defaults.size;
        settings.pageInterval = kDefaultDelayMs;
        settings.save.repeat = defaults.repeat;
        settings.save.coding = animation::Coding::kCompact;
        // As divide and burst: an existing file is replaced only when asked.
        settings.save.replaceExisting = false;
        settings.limits = animation::kWideSizeLimits;
        // The window makes 24-bit pages; the command line keeps what is clear transparent.
        settings.keepTransparency = true;
        // GIFs taken whole, and nothing else, keep the first one's size unless --size is given.
        settings.gifsKeepTheirSize = true;
    }
    std::string out;  // empty until -o is given
    animation::MakeSettings settings;
    std::vector<std::string> pictures;
    const char* delayOption = nullptr;  // --interval or --fps, whichever was given
    bool sizeGiven = false;
    std::string manifest;            // --manifest FILE.json: the pictures, delays and loop count
    std::vector<std::string> lists;  // --from FILE: pictures one a line; "-" standard input
    bool quiet = false;              // --quiet: no progress line
};

// Each Set function reads an option's value into options; it returns what is wrong with
// the value, or "" when it is fine.
std::string SetOutput(std::string_view value, MakeOptions& options) {
    if (value.empty()) return "-o needs a file name";
    options.out = value;
    return "";
}

std::string SetFirstTimesFactor(std::string_view factorText, MakeOptions& options) {
    const std::optional<double> factor = ParseWhole<double>(factorText);
    // Written so that a NaN fails too.
    if (!factor || !animation::kWideMultiplierRange.Holds(*factor))
        return "--size first:FACTOR: FACTOR must be a number from 0.01 to 100, not '" +
               std::string(factorText) + "'";
    options.settings.size.sizeRule = animation::SizeRule::kFirstPicture;
    options.settings.size.sizeMultiplier = *factor;
    return "";
}

// One side of --size WxH, --width or --height: 1 to 65535.
std::optional<unsigned> SideOf(std::string_view text) {
    const std::optional<unsigned> side = ParseWhole<unsigned>(text);
    if (!side || !animation::kWideSideRange.Holds(*side)) return std::nullopt;
    return side;
}

// WxH, or Wx and xH, whose other side follows the first picture's aspect.
std::string SetCustomSize(std::string_view value, MakeOptions& options) {
    const std::size_t x = value.find('x');
    const std::string_view widthText = value.substr(0, x);
    const std::string_view heightText = value.substr(x + 1);
    const std::string given = "'" + std::string(value) + "'";
    if (widthText.empty() && heightText.empty())
        return "--size WxH: give W, H or both (such as 480x270, 480x or x270), not " + given;
    const std::optional<unsigned> width = widthText.empty() ? 0u : SideOf(widthText);
    const std::optional<unsigned> height = heightText.empty() ? 0u : SideOf(heightText);
    if (!width || !height || std::uint64_t{*width} * *height > animation::kMaxAnimationPixels)
        return "--size WxH: W and H must be whole numbers from 1 to 65535, and W times H at "
               "most " +
               animation::MaxAnimationPixelsText() + ", not " + given;
    options.settings.size.sizeRule = animation::SizeRule::kCustom;
    options.settings.size.customWidth = *width;
    options.settings.size.customHeight = *height;
    return "";
}

// --width W and --height H: one side of the custom size; the other follows the first
// picture's aspect unless it is given too.
std::string SetSide(std::string_view value, bool width, MakeOptions& options) {
    const std::optional<unsigned> side = SideOf(value);
    if (!side)
        return std::string(width ? "--width" : "--height") +
               " takes whole pixels from 1 to 65535, not '" + std::string(value) + "'";
    animation::SizeSettings& size = options.settings.size;
    if (size.sizeRule != animation::SizeRule::kCustom) size.customWidth = size.customHeight = 0;
    size.sizeRule = animation::SizeRule::kCustom;
    (width ? size.customWidth : size.customHeight) = *side;
    if (std::uint64_t{size.customWidth} * size.customHeight > animation::kMaxAnimationPixels)
        return "--width and --height: W times H must be at most " +
               animation::MaxAnimationPixelsText();
    options.sizeGiven = true;
    options.settings.gifsKeepTheirSize = false;
    return "";
}

std::string SetSize(std::string_view value, MakeOptions& options) {
    options.sizeGiven = true;
    options.settings.gifsKeepTheirSize = false;
    constexpr std::string_view kFirst = "first";
    if (value == kFirst) {
        options.settings.size.sizeRule = animation::SizeRule::kFirstPicture;
        options.settings.size.sizeMultiplier = animation::DefaultSettings().size.sizeMultiplier;
        return "";
    }
    if (value.starts_with(kFirst) && value.size() > kFirst.size() && value[kFirst.size()] == ':')
        return SetFirstTimesFactor(value.substr(kFirst.size() + 1), options);
    if (value == "max" || value == "min") {
        options.settings.size.sizeRule =
            value == "max" ? animation::SizeRule::kLargest : animation::SizeRule::kSmallest;
        return "";
    }
    if (value.find('x') != std::string_view::npos) return SetCustomSize(value, options);
    return "--size takes first[:FACTOR], max, min, WxH, Wx or xH, not '" + std::string(value) + "'";
}

// The one delay every page gets; --interval and --fps both set it, so only one may be given.
std::string SetDelay(const char* option, int hundredths, MakeOptions& options) {
    if (options.delayOption != nullptr && std::string_view(options.delayOption) != option)
        return std::string(option) + " and " + options.delayOption +
               " both set the delay; give one of them";
    options.delayOption = option;
    options.settings.pageInterval = hundredths * animation::kGifDelayStepMs;
    return "";
}

std::string SetInterval(std::string_view value, MakeOptions& options) {
    const std::optional<int> hundredths = ParseHundredths(value);
    if (!hundredths)
        return "--interval takes seconds from 0 to 655.35 in hundredths (0, 0.04, 1.5, ...), "
               "not '" +
               std::string(value) + "'";
    return SetDelay("--interval", *hundredths, options);
}

// Pages a second: each page's delay is the nearest whole hundredth of a second to 1/N, so
// 25 gives 0.04 s exactly and 30 gives 0.03 s.
std::string SetFps(std::string_view value, MakeOptions& options) {
    const std::optional<double> fps = ParseWhole<double>(value);
    // Written so that a NaN fails too.
    const double hundredths = fps && *fps > 0 && *fps <= 100 ? std::round(100.0 / *fps) : -1;
    if (!(hundredths >= 1 && hundredths <= animation::kMaxGifDelaySteps))
        return "--fps takes pages a second, above 0 and at most 100 (a GIF's delays are "
               "hundredths of a second), not '" +
               std::string(value) + "'";
    options.settings.clips.fps = *fps;
    return SetDelay("--fps", static_cast<int>(hundredths), options);
}

// The units a size may end in, letters in any case: k, M and G count in thousands (with or
// without B), KiB, MiB and GiB (or Ki, Mi, Gi) in 1024s, B alone in bytes.
std::optional<double> ByteUnit(std::string_view unit) {
    std::string lower(unit);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.ends_with("b")) lower.pop_back();
    if (lower.empty()) return 1;
    const bool binary = lower.size() == 2 && lower[1] == 'i';
    if (lower.size() != 1 && !binary) return std::nullopt;
    const std::size_t power = std::string_view("kmg").find(lower[0]);
    if (power == std::string_view::npos) return std::nullopt;
    return std::pow(binary ? 1024.0 : 1000.0, static_cast<double>(power + 1));
}

// Bytes: "2000000", or a number with a unit, which may have decimals ("1.5M", "2MiB").
std::string SetMaxBytes(std::string_view value, MakeOptions& options) {
    const std::string problem =
        "--max-bytes takes a size in bytes above 0, such as 2000000, 500k, 1.5M, 2MB or "
        "2MiB, not '" +
        std::string(value) + "'";
    const std::size_t unitAt = value.find_first_not_of("0123456789.");
    const std::string_view number = value.substr(0, unitAt);
    const std::optional<double> unit =
        ByteUnit(unitAt == std::string_view::npos ? "" : value.substr(unitAt));
    // Digits only, with one point between digits when a unit other than bytes is given.
    const std::size_t point = number.find('.');
    const auto digits = [](std::string_view text) {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    };
    const bool wellFormed =
        unit && (point == std::string_view::npos ? digits(number)
                                                 : *unit > 1 && digits(number.substr(0, point)) &&
                                                       digits(number.substr(point + 1)));
    const std::optional<double> amount = wellFormed ? ParseWhole<double>(number) : std::nullopt;
    if (!amount) return problem;
    const double bytes = std::floor(*amount * *unit);
    if (!(bytes >= 1 && bytes <= double(kMaxSizeLimit))) return problem;
    options.settings.save.maxBytes = static_cast<std::uintmax_t>(bytes);
    return "";
}

std::string SetBackground(std::string_view value, MakeOptions& options) {
    return SetColourOption("--background", value, options.settings.background);
}

std::string SetOnce(std::string_view, MakeOptions& options) {
    if (options.settings.edit.loopCount) return LoopGivenTwice();
    options.settings.save.repeat = false;
    return "";
}

std::string SetManifest(std::string_view value, MakeOptions& options) {
    if (value.empty()) return "--manifest needs a file name";
    options.manifest = value;
    return "";
}

std::string SetFrom(std::string_view value, MakeOptions& options) {
    if (value.empty()) return "--from needs a file name, or - for standard input";
    options.lists.emplace_back(value);
    return "";
}

std::string SetForce(std::string_view, MakeOptions& options) {
    options.settings.save.replaceExisting = true;
    return "";
}

std::string SetAllPages(std::string_view, MakeOptions& options) {
    options.settings.allPages = true;
    options.settings.loopFromGif = true;
    return "";
}

std::string SetQuiet(std::string_view, MakeOptions& options) {
    options.quiet = true;
    return "";
}

std::string SetExact(std::string_view, MakeOptions& options) {
    options.settings.save.coding = animation::kWindowCoding;
    return "";
}

// One row per option. A value comes in the next argument, or after '=' in a long option.
struct Option {
    std::string_view name;
    bool takesValue;
    std::string (*set)(std::string_view value, MakeOptions& options);
};

constexpr Option kOptions[] = {
    {"-o", true, SetOutput},
    {"--size", true, SetSize},
    {"--interval", true, SetInterval},
    {"--once", false, SetOnce},
    {"--exact", false, SetExact},
    {"--quiet", false, SetQuiet},
    {"--max-bytes", true, SetMaxBytes},
    {"--force", false, SetForce},
    {"--fps", true, SetFps},
    {"--manifest", true, SetManifest},
    {"--from", true, SetFrom},
    {"--all-pages", false, SetAllPages},
    {"--background", true, SetBackground},
    {"--pages", true,
     [](std::string_view v, MakeOptions& o) { return SetPagesOption(v, o.settings); }},
    {"--reverse", false,
     [](std::string_view v, MakeOptions& o) { return SetReverseOption(v, o.settings); }},
    {"--delay", true,
     [](std::string_view v, MakeOptions& o) { return SetDelayOption(v, o.settings); }},
    {"--loop", true,
     [](std::string_view v, MakeOptions& o) { return SetLoopOption(v, o.settings); }},
    {"--fit", true, [](std::string_view v, MakeOptions& o) { return SetFit(v, o.settings); }},
    {"--crop", true, [](std::string_view v, MakeOptions& o) { return SetCrop(v, o.settings); }},
    {"--colors", true,
     [](std::string_view v, MakeOptions& o) { return SetColours(v, o.settings); }},
    {"--dither", true, [](std::string_view v, MakeOptions& o) { return SetDither(v, o.settings); }},
    {"--lossy", true, [](std::string_view v, MakeOptions& o) { return SetLossy(v, o.settings); }},
    // One side of the size, and the shape, timing and colours of every page.
    {"--width", true, [](std::string_view v, MakeOptions& o) { return SetSide(v, true, o); }},
    {"--height", true, [](std::string_view v, MakeOptions& o) { return SetSide(v, false, o); }},
    {"--speed", true,
     [](std::string_view v, MakeOptions& o) { return SetSpeedOption(v, o.settings); }},
    {"--rotate", true, [](std::string_view v, MakeOptions& o) { return SetRotate(v, o.settings); }},
    {"--flip", true, [](std::string_view v, MakeOptions& o) { return SetFlip(v, o.settings); }},
    {"--matte", true, [](std::string_view v, MakeOptions& o) { return SetMatte(v, o.settings); }},
};

const Option* FindOption(std::string_view name) {
    for (const Option& option : kOptions) {
        if (option.name == name) return &option;
    }
    return nullptr;
}

bool UsageProblem(std::ostream& err, const std::string& message) {
    ReportUsageError(err, "make: " + message);
    return false;
}

// Options and pictures in any order; "--" ends the options. Says on err what is wrong.
bool ParseMakeOptions(const std::vector<std::string>& args, MakeOptions& options,
                      std::ostream& err) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            options.pictures.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const std::size_t equals = arg.starts_with("--") ? arg.find('=') : std::string::npos;
        const std::string name = arg.substr(0, equals);
        const Option* option = FindOption(name);
        if (option == nullptr && IsClipOption(name)) {
            if (equals == std::string::npos && ++i == args.size())
                return UsageProblem(err, name + " needs a value");
            const std::string problem =
                SetClipOption(name, equals == std::string::npos ? args[i] : arg.substr(equals + 1),
                              options.settings.clips);
            if (!problem.empty()) return UsageProblem(err, problem);
            // A part of the time cuts GIFs too, which it takes whole, as it cuts clips.
            if (name != "--damaged")
                options.settings.allPages = options.settings.loopFromGif = true;
            continue;
        }
        if (option == nullptr) return UsageProblem(err, "unknown option '" + arg + "'");
        std::string value;
        if (equals != std::string::npos) {
            if (!option->takesValue) return UsageProblem(err, name + " takes no value");
            value = arg.substr(equals + 1);
        } else if (option->takesValue) {
            if (++i == args.size()) return UsageProblem(err, name + " needs a value");
            value = args[i];
        }
        const std::string problem = option->set(value, options);
        if (!problem.empty()) return UsageProblem(err, problem);
    }
    if (const std::string conflict = PictureOptionConflict(options.settings); !conflict.empty())
        return UsageProblem(err, conflict);
    if (options.out.empty()) return UsageProblem(err, "no output file given (-o OUT.gif)");
    if (options.out != kStandardOutput && !LowerAscii(options.out).ends_with(".gif"))
        return UsageProblem(err, "'" + options.out +
                                     "': make writes GIF files only; name the output "
                                     "OUT.gif, or - for standard output");
    if (!options.manifest.empty()) {
        if (!options.pictures.empty() || !options.lists.empty())
            return UsageProblem(err, "give the pictures in --manifest or as PICTURE, not both");
        if (options.delayOption != nullptr)
            return UsageProblem(
                err, std::string(options.delayOption) + ": the delays come from --manifest");
        return true;
    }
    if (options.pictures.empty() && options.lists.empty())
        return UsageProblem(err, "no PICTURE given");
    const auto standardInput = [](const std::vector<std::string>& names) {
        return std::find(names.begin(), names.end(), kStandardInputOperand) != names.end();
    };
    if (standardInput(options.pictures) && standardInput(options.lists))
        return UsageProblem(err,
                            "standard input gives either a picture (-) or the list of "
                            "--from -, not both");
    return true;
}

// Reads the pictures, their delays and the loop count from a manifest as divide writes it.
void ReadManifest(MakeOptions& options) {
    const animation::Manifest manifest =
        animation::ReadManifest(options.manifest, animation::kMaxAnimationPages);
    for (const animation::ManifestPage& page : manifest.pages) {
        options.pictures.push_back(page.file);
        options.settings.pictureIntervals.push_back(page.delayMs);
    }
    options.settings.save.repeat = manifest.loopCount >= 0;
    if (manifest.loopCount >= 0)
        options.settings.save.loopCount = static_cast<std::uint16_t>(manifest.loopCount);
    // The manifest's loop count holds, whatever GIF it lists.
    options.settings.loopFromGif = false;
    // The pages of a divided GIF are its frames: they keep their size unless told.
    if (!options.sizeGiven) {
        options.settings.size.sizeRule = animation::SizeRule::kFirstPicture;
        options.settings.size.sizeMultiplier = 1;
    }
}

// The pictures of each --from list, after those given as arguments. Lists take pictures
// past the system's limit on arguments, up to the pages an animation may have.
void ReadLists(MakeOptions& options) {
    for (const std::string& list : options.lists) AppendListedNames(list, options.pictures);
    if (options.pictures.empty())
        throw UnusableList(ListName(options.lists.front()), "no picture listed");
}

// What the size search reached; false when nothing was written.
bool ReportFit(const imaging::GifFit& fit, const MakeOptions& options, std::ostream& err) {
    const std::uintmax_t limit = *options.settings.save.maxBytes;
    if (!fit.fits) {
        err << "gifloom-cli: make: " << options.out << " cannot be made in " << BytesText(limit)
            << ": the smallest file reached " << BytesText(fit.bytes) << "; nothing written\n";
        return false;
    }
    err << FileMessage("make", options.out,
                       BytesText(fit.bytes) + ", PSNR " + DecibelsText(fit.psnr) +
                           " against the pages without loss (" + std::to_string(fit.encodes) +
                           " codings)");
    return true;
}

// Every picture failed, as its header was read or only as its pixels were.
int NothingRead(const MakeOptions& options, std::ostream& err) {
    err << "gifloom-cli: make: no picture could be read; " << options.out << " not written\n";
    return kExitFailure;
}

// The work after the options: whatever fails is thrown. A picture left out is named as the
// job tells of it; the file is still written from the others.
int Make(const MakeOptions& options, std::ostream& out, std::ostream& err) {
    ProgressLine progress(err, !options.quiet);
    bool anyLeftOut = false;
    animation::JobObserver observer;
    // A clip's pages after damage all fail alike: its picture is named once for them.
    std::set<std::pair<int, std::string>> told;
    observer.pictureFailed = [&](int index, const std::string& reason) {
        anyLeftOut = true;
        if (!told.emplace(index, reason).second) return;
        progress.End();
        err << FileMessage("make", options.pictures.at(static_cast<std::size_t>(index)), reason);
    };
    observer.damageKept = [&](int index, const std::string& damage) {
        progress.End();
        err << FileMessage("make", options.pictures.at(static_cast<std::size_t>(index)), damage);
    };
    observer.morePagesUnused = [&](int index, int pageCount) {
        progress.End();
        err << FileMessage("make", options.pictures.at(static_cast<std::size_t>(index)),
                           std::to_string(pageCount) +
                               " pages; only the first is used (--all-pages takes every page "
                               "of a GIF)");
    };
    // With a size limit, each coding of the search (a pass of the progress line) is left on a
    // line of its own with its outcome: "making, pass 2: 150/150 pages, 1,234,567 bytes, fits".
    std::size_t pages = 0;
    observer.progress = [&](animation::Stage stage, int done, int total) {
        const bool reading = stage == animation::Stage::kReading;
        if (!reading) pages = static_cast<std::size_t>(total);
        progress.Show(reading ? "reading" : "making", static_cast<std::size_t>(done),
                      static_cast<std::size_t>(total), reading ? "pictures" : "pages");
    };
    observer.sizeSearch = [&](int, std::uintmax_t bytes, bool fits) {
        const std::string outcome = fits ? "pages, " + BytesText(bytes) + ", fits"
                                         : "pages, over the limit (about " + BytesText(bytes) + ")";
        progress.Show("making", pages, pages, outcome.c_str());
        progress.End();
    };
    const bool toStandardOutput = options.out == kStandardOutput;
    std::optional<StandardOutputFile> piped;
    if (toStandardOutput) piped.emplace();
    const animation::MadeAnimation made = animation::MakeAnimation(
        options.pictures, piped ? piped->Path() : options.out, options.settings, observer);
    progress.End();
    if (made.pages == 0) return NothingRead(options, err);
    if (made.fit && !ReportFit(*made.fit, options, err)) return kExitFailure;
    if (piped) piped->CopyTo(out);
    return anyLeftOut ? kExitFailure : kExitSuccess;
}

}  // namespace

int RunMake(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    MakeOptions options;
    if (!ParseMakeOptions(args, options, err)) return kExitUsage;
    if (options.out == kStandardOutput && IsTerminal(out)) {
        ReportUsageError(err,
                         "make: -o - writes the GIF to standard output, which is a "
                         "terminal; send it to a file or a pipe");
        return kExitUsage;
    }
    try {
        // --once wins over the manifest's loop count and a GIF's.
        const bool once = !options.settings.save.repeat;
        TakeStandardInput(options.pictures, false);
        if (!options.manifest.empty()) ReadManifest(options);
        if (!options.lists.empty()) ReadLists(options);
        if (once) {
            options.settings.save.repeat = false;
            options.settings.loopFromGif = false;
        }
        return Make(options, out, err);
    } catch (const UnusableList& error) {
        err << "gifloom-cli: make: " << error.what() << "\n";
    } catch (const StandardInputRefused& error) {
        err << "gifloom-cli: make: " << error.what() << "\n";
    } catch (const animation::UnusableManifest& error) {
        err << "gifloom-cli: make: " << error.what() << "\n";
    } catch (const animation::PagesRefused& error) {
        err << "gifloom-cli: make: " << error.what() << "\n";
    } catch (const animation::OutputRefused& error) {
        err << "gifloom-cli: make: " << error.what()
            << (error.reason() == animation::OutputRefused::Reason::kExists
                    ? " (--force replaces it)\n"
                    : "\n");
    } catch (const animation::SizeRefused& error) {
        err << "gifloom-cli: make: " << error.what() << "\n";
    } catch (const animation::EditRefused& error) {
        err << "gifloom-cli: make: " << error.what() << "; " << options.out << " not written\n";
    } catch (const std::system_error& error) {
        err << FileMessage("make", options.out, error.code().message());
    } catch (const imaging::NoPageMade&) {
        return NothingRead(options, err);
    } catch (const imaging::ImagingError& error) {
        err << "gifloom-cli: make: " << error.UserText() << "\n";
    } catch (const std::bad_alloc&) {
        err << "gifloom-cli: make: not enough memory\n";
    }
    return kExitFailure;
}

}  // namespace cli
