// gifloom-cli make: pictures into one animated GIF, by the editor's size rule and assembly.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <new>
#include <optional>
#include <ostream>
#include <string_view>
#include <system_error>

#include "gifloom/cli/commands.h"
#include "gifloom/cli/progress_line.h"
#include "gifloom/editor/animation_size.h"
#include "gifloom/editor/assembly.h"
#include "gifloom/imaging/ImagingError.h"
#include "gifloom/imaging/PictureEngine.h"
#include "gifloom/imaging/query_file.h"
#include "gifloom/output/save_animation.h"

namespace cli {
namespace {

// The clamps the editor's string table gives the animation size.
constexpr editor::SizeLimits kSizeLimits{16, 16, 1280, 1024};
// The ranges the editor's form accepts.
constexpr double kMinFactor = 0.1, kMaxFactor = 10;
constexpr unsigned kMinCustomWidth = 16, kMaxCustomWidth = 1280;
constexpr unsigned kMinCustomHeight = 16, kMaxCustomHeight = 1024;
constexpr double kDefaultFactor = 0.5;
// The editor's interval slider runs from 0 to 20 tenths of a second.
constexpr unsigned kMaxIntervalTenths = 20;
// Files are coded a little lossily: measured on 13 photos at 640x480 against a Lanczos
// reference, about 12% fewer bytes for about 0.2 dB of PSNR (40.1 dB left).
constexpr imaging::GifQuality kMakeQuality{256, 90, -1};
// Far beyond any GIF, and small enough that no size overflows.
constexpr std::uintmax_t kMaxSizeLimit = std::uintmax_t{1} << 50;

struct MakeOptions {
    std::string out;  // empty until -o is given
    editor::SizeSettings size{0, kDefaultFactor, kMinCustomWidth, kMinCustomHeight};
    unsigned intervalTenths = 0;
    bool repeat = true;
    std::optional<std::uintmax_t> maxBytes;
    std::vector<std::string> pictures;
};

// The whole text as a number, the same in every locale: std::from_chars takes no blanks,
// no '+' and no decimal comma.
template <typename Number>
std::optional<Number> ParseWhole(std::string_view text) {
    Number value{};
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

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
    if (!factor || !(*factor >= kMinFactor && *factor <= kMaxFactor))
        return "--size first:FACTOR: FACTOR must be a number from 0.1 to 10, not '" +
               std::string(factorText) + "'";
    options.size.sizeRule = 0;
    options.size.sizeMultiplier = *factor;
    return "";
}

std::string SetCustomSize(std::string_view value, MakeOptions& options) {
    const std::size_t x = value.find('x');
    const std::optional<unsigned> width = ParseWhole<unsigned>(value.substr(0, x));
    const std::optional<unsigned> height = ParseWhole<unsigned>(value.substr(x + 1));
    if (!width || !height || *width < kMinCustomWidth || *width > kMaxCustomWidth ||
        *height < kMinCustomHeight || *height > kMaxCustomHeight)
        return "--size WxH: W must be 16 to 1280 and H 16 to 1024, not '" + std::string(value) +
               "'";
    options.size.sizeRule = 3;
    options.size.customWidth = *width;
    options.size.customHeight = *height;
    return "";
}

std::string SetSize(std::string_view value, MakeOptions& options) {
    constexpr std::string_view kFirst = "first";
    if (value == kFirst) return SetFirstTimesFactor("0.5", options);
    if (value.starts_with(kFirst) && value.size() > kFirst.size() && value[kFirst.size()] == ':')
        return SetFirstTimesFactor(value.substr(kFirst.size() + 1), options);
    if (value == "max" || value == "min") {
        options.size.sizeRule = value == "max" ? 1 : 2;
        return "";
    }
    if (value.find('x') != std::string_view::npos) return SetCustomSize(value, options);
    return "--size takes first[:FACTOR], max, min or WxH, not '" + std::string(value) + "'";
}

// Seconds in tenths, as the slider sets them: "0", "0.5", "1.7", "2", "2.0". More decimals
// are allowed only as zeros ("0.50"), since they would not be a tenth.
std::string SetInterval(std::string_view value, MakeOptions& options) {
    const std::size_t point = value.find('.');
    const std::optional<unsigned> seconds = ParseWhole<unsigned>(value.substr(0, point));
    std::optional<unsigned> tenths = 0;
    if (point != std::string_view::npos) {
        const std::string_view decimals = value.substr(point + 1);
        const bool onlyZerosAfterTenths =
            decimals.size() >= 1 && decimals.find_first_not_of('0', 1) == std::string_view::npos;
        tenths = onlyZerosAfterTenths ? ParseWhole<unsigned>(decimals.substr(0, 1)) : std::nullopt;
    }
    if (!seconds || !tenths || *seconds > kMaxIntervalTenths / 10 ||
        *seconds * 10 + *tenths > kMaxIntervalTenths)
        return "--interval takes seconds from 0 to 2 in tenths (0, 0.1, ... 2.0), not '" +
               std::string(value) + "'";
    options.intervalTenths = *seconds * 10 + *tenths;
    return "";
}

// Bytes: "2000000", or with k (1000) or M (1000000), which may follow a decimal ("1.5M").
std::string SetMaxBytes(std::string_view value, MakeOptions& options) {
    const std::string problem =
        "--max-bytes takes a size in bytes above 0, such as 2000000, "
        "500k or 1.5M, not '" +
        std::string(value) + "'";
    double unit = 1;
    std::string_view number = value;
    if (!number.empty() && (number.back() == 'k' || number.back() == 'M')) {
        unit = number.back() == 'k' ? 1e3 : 1e6;
        number.remove_suffix(1);
    }
    // Digits only, with one point between digits when a unit is given.
    const std::size_t point = number.find('.');
    const auto digits = [](std::string_view text) {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    };
    const bool wellFormed =
        point == std::string_view::npos
            ? digits(number)
            : unit > 1 && digits(number.substr(0, point)) && digits(number.substr(point + 1));
    const std::optional<double> amount = wellFormed ? ParseWhole<double>(number) : std::nullopt;
    if (!amount) return problem;
    const double bytes = std::floor(*amount * unit);
    if (!(bytes >= 1 && bytes <= double(kMaxSizeLimit))) return problem;
    options.maxBytes = static_cast<std::uintmax_t>(bytes);
    return "";
}

std::string SetOnce(std::string_view, MakeOptions& options) {
    options.repeat = false;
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
    {"--max-bytes", true, SetMaxBytes},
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
    if (options.out.empty()) return UsageProblem(err, "no output file given (-o OUT.gif)");
    if (options.pictures.empty()) return UsageProblem(err, "no PICTURE given");
    return true;
}

// What the user hears while the GIF is made: the progress line and the pictures left out.
struct MakeReport {
    explicit MakeReport(std::ostream& stream) : err(stream), progress(stream) {}

    void LeftOut(const std::string& path, const std::string& reason) {
        progress.End();
        err << path << ": " << reason << "\n";
        anyLeftOut = true;
    }

    std::ostream& err;
    ProgressLine progress;
    bool anyLeftOut = false;
};

struct QueriedPicture {
    std::string path;
    editor::PictureSize size;
};

editor::PictureSize SizeFromHeader(const std::string& path) {
    const imaging::FileInfo info = imaging::QueryFile(path);
    return {static_cast<float>(info.width), static_cast<float>(info.height)};
}

// The editor refuses a picture it cannot query when it is added, so such a picture never
// counts for the size: it is reported and left out here.
std::vector<QueriedPicture> QueryPictures(const std::vector<std::string>& paths,
                                          MakeReport& report) {
    std::vector<QueriedPicture> pictures;
    for (const std::string& path : paths) {
        try {
            pictures.push_back({path, SizeFromHeader(path)});
        } catch (const imaging::ImagingError& error) {
            report.LeftOut(path, error.UserText());
        }
    }
    return pictures;
}

editor::PixelSize AnimationSize(const MakeOptions& options,
                                const std::vector<QueriedPicture>& pictures) {
    return editor::ComputeAnimationSize(
        options.size, static_cast<int>(pictures.size()),
        [&pictures](int index) { return pictures[static_cast<std::size_t>(index)].size; },
        kSizeLimits);
}

// Assembles the pages as the window's Save does: looping whatever the repeat setting, which
// the saving applies. Returns the picture of each page, in page order.
std::vector<std::string> Assemble(imaging::PictureEngine& target, const MakeOptions& options,
                                  const std::vector<QueriedPicture>& pictures, MakeReport& report) {
    const editor::PixelSize size = AnimationSize(options, pictures);
    const editor::AssemblySettings settings{size.width, size.height,
                                            static_cast<int>(options.intervalTenths) * 100, true};
    std::vector<std::string> paths;
    for (const QueriedPicture& picture : pictures) paths.push_back(picture.path);
    // A picture that fails is told of before the progress that counts it.
    std::vector<bool> gavePage(paths.size(), true);
    std::size_t current = 0;
    imaging::PictureEngine source;
    editor::AssembleAnimation(
        target, source, paths, settings, SizeFromHeader,
        [&](const std::string& path, const std::string& reason) {
            gavePage[current] = false;
            report.LeftOut(path, reason);
        },
        [&](int done, int total) {
            current = static_cast<std::size_t>(done);
            report.progress.Show("reading", current, static_cast<std::size_t>(total), "pictures");
        });
    std::vector<std::string> pagePaths;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (gavePage[i]) pagePaths.push_back(paths[i]);
    }
    return pagePaths;
}

// A byte count in full, with thousands separators, the same in every locale.
std::string Bytes(std::uintmax_t bytes) {
    std::string digits = std::to_string(bytes);
    for (int at = int(digits.size()) - 3; at > 0; at -= 3) digits.insert(std::size_t(at), ",");
    return digits + " bytes";
}

std::string Decibels(double psnr) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f dB", psnr);
    return text;
}

// A page whose picture fails only while the file is written is left out, as in the window's
// Save; the file fails only when no page is left. Returns whether the file was written.
bool Save(const imaging::PictureEngine& target, const std::vector<std::string>& pagePaths,
          const MakeOptions& options, MakeReport& report) {
    imaging::GifObserver observer;
    observer.pageFailed = [&](std::size_t page, const std::string& reason) {
        report.LeftOut(page < pagePaths.size() ? pagePaths[page] : options.out, reason);
    };
    observer.progress = [&](std::size_t done, std::size_t total) {
        report.progress.Show("making", done, total, "pages");
    };
    if (!options.maxBytes) {
        output::SaveAnimation(target, options.out, options.repeat, observer, kMakeQuality);
        return true;
    }
    const imaging::GifFit fit = output::SaveAnimationWithin(
        target, options.out, options.repeat, *options.maxBytes, observer, kMakeQuality);
    report.progress.End();
    if (!fit.fits) {
        report.err << "gifloom-cli: make: " << options.out << " cannot be made in "
                   << Bytes(*options.maxBytes) << ": the smallest file reached " << Bytes(fit.bytes)
                   << "; nothing written\n";
        return false;
    }
    report.err << options.out << ": " << Bytes(fit.bytes) << ", PSNR " << Decibels(fit.psnr)
               << " against the pages without loss (" << fit.encodes << " codings)\n";
    return true;
}

int NothingReadable(const MakeOptions& options, std::ostream& err) {
    err << "gifloom-cli: make: no picture could be read; " << options.out << " not written\n";
    return kExitFailure;
}

// The work after the options: whatever fails is thrown.
int Make(const MakeOptions& options, std::ostream& err) {
    // Before any work, so that a long make does not end in a file it cannot write.
    output::ProveWritable(options.out);
    MakeReport report(err);
    const std::vector<QueriedPicture> pictures = QueryPictures(options.pictures, report);
    if (pictures.empty()) return NothingReadable(options, err);
    imaging::PictureEngine target;
    const std::vector<std::string> pagePaths = Assemble(target, options, pictures, report);
    if (target.PageCount() == 0) {
        report.progress.End();
        return NothingReadable(options, err);
    }
    if (!Save(target, pagePaths, options, report)) return kExitFailure;
    return report.anyLeftOut ? kExitFailure : kExitSuccess;
}

}  // namespace

int RunMake(const std::vector<std::string>& args, std::ostream&, std::ostream& err) {
    MakeOptions options;
    if (!ParseMakeOptions(args, options, err)) return kExitUsage;
    try {
        return Make(options, err);
    } catch (const std::system_error& error) {
        err << options.out << ": " << error.code().message() << "\n";
    } catch (const imaging::ImagingError& error) {
        err << "gifloom-cli: make: " << error.UserText() << "\n";
    } catch (const std::bad_alloc&) {
        err << "gifloom-cli: make: not enough memory\n";
    }
    return kExitFailure;
}

}  // namespace cli
