// gifloom-cli compare GIF PICTURE...|DIR|CLIP: how close each page of a GIF is to what it was
// made from, in PSNR and SSIM, with the mean and the worst pages.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <new>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "gifloom/animation/compare.h"
#include "gifloom/cli/clip_options.h"
#include "gifloom/cli/commands.h"
#include "gifloom/cli/file_message.h"
#include "gifloom/cli/number_text.h"
#include "gifloom/cli/picture_options.h"
#include "gifloom/cli/progress_line.h"
#include "gifloom/imaging/common/ImagingError.h"
#include "gifloom/imaging/engine/query_file.h"
#include "gifloom/imaging/video/clip.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

// The worst pages named after the mean: enough to find where the loss is.
constexpr std::size_t kWorstPagesTold = 3;

// ParseCompareOptions fills this and RunCompare and the two printers read it. A successful parse
// leaves at least two operands, so operands[0] and operands[1] are indexed later without a check.
struct CompareOptions {
    std::vector<std::string> operands;  // the GIF, then what it was made from
    animation::CompareSettings settings;
    bool json = false;
    bool quiet = false;
};

// The result is false whatever the message, so a parsing branch can report and give up in one
// return statement.
bool UsageProblem(std::ostream& err, const std::string& message) {
    ReportUsageError(err, "compare: " + message);
    return false;
}

using PictureSetter = std::string (*)(std::string_view, animation::MakeSettings&);

// make's options that shape each picture, which the comparison must shape the same way.
const PictureSetter* PictureOption(std::string_view name) {
    // The table is static because the caller gets a pointer into it, which has to stay valid after
    // the return. Null means the name is not one of these options.
    static constexpr std::pair<std::string_view, PictureSetter> kOptions[] = {
        {"--fit", SetFit},   {"--crop", SetCrop},   {"--rotate", SetRotate},
        {"--flip", SetFlip}, {"--matte", SetMatte},
    };
    // Binding by reference makes &set the address of the table's own entry; a copy would be gone
    // once the loop ends.
    for (const auto& [option, set] : kOptions)
        if (option == name) return &set;
    return nullptr;
}

bool ParseCompareOptions(const std::vector<std::string>& args, CompareOptions& options,
                         std::ostream& err) {
    // The setters write into a MakeSettings, so this one serves as a scratch: the fields a
    // comparison shares with it are copied out at the end and the rest is dropped.
    animation::MakeSettings make;
    const bool read = ForEachOption(args, options.operands, [&](const std::string& arg,
                                                                std::size_t& i) {
        if (arg == "--json") {
            options.json = true;
        } else if (arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "--start") {
            // The index belongs to the loop that calls this, so moving it on also consumes the
            // value. With "--start" as the last argument it reaches args.size() and there is
            // nothing to read.
            if (++i == args.size()) return UsageProblem(err, arg + " needs a value");
            imaging::ClipSampling sampling;
            // SetClipOption fills a whole ClipSampling, of which the comparison takes the start
            // alone. An empty string means the value was accepted.
            if (const std::string problem = SetClipOption(arg, args[i], sampling); !problem.empty())
                return UsageProblem(err, problem);
            options.settings.clipStart = sampling.start;
        } else if (const auto* set = PictureOption(arg)) {
            if (++i == args.size()) return UsageProblem(err, arg + " needs a value");
            // A setter answers with the text of the problem, or with an empty string once it has
            // stored the value in make.
            if (const std::string problem = (*set)(args[i], make); !problem.empty())
                return UsageProblem(err, problem);
        } else {
            return UsageProblem(err, "unknown option '" + arg + "'");
        }
        return true;
    });
    if (!read) return false;
    if (options.operands.size() < 2)
        return UsageProblem(err, "give the GIF, then its pictures, their folder or its clip");
    // These four are copied whether or not their options were given, so without them MakeSettings'
    // defaults apply.
    options.settings.fit = make.fit;
    options.settings.crop = make.crop;
    options.settings.turn = make.turn;
    options.settings.matte = make.matte;
    return true;
}

// A folder's files in the order of their names, as a shell's * lists them; hidden ones left.
std::vector<std::string> PicturesIn(const std::string& folder) {
    std::vector<std::string> pictures;
    // Not recursive. A folder that can't be opened throws filesystem_error, which RunCompare turns
    // into a message.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(".") && entry.is_regular_file()) pictures.push_back(entry.path().string());
    }
    // The iterator gives entries in no set order, and pages are matched by index, so the order has
    // to be fixed here. It goes by character and not by number: "10.png" comes before "2.png".
    std::sort(pictures.begin(), pictures.end());
    return pictures;
}

// A clip is told by its content, as make tells it: a file that no picture loader reads.
bool IsClip(const std::string& path) {
    try {
        // The answer is dropped; what counts is whether the call throws ImagingError. Any other
        // exception goes on to the caller.
        imaging::QueryFile(path);
        return false;
    } catch (const imaging::ImagingError&) {
        return imaging::LooksLikeClip(path);
    }
}

std::string Decibels(double psnr) {
    // PSNR divides by the mean squared error, so no difference at all gives infinity, which is
    // told as a word.
    return std::isinf(psnr) ? "identical" : DecibelsText(psnr);
}

std::string Similarity(double ssim) {
    char text[32];
    std::snprintf(text, sizeof text, "SSIM %.4f", ssim);
    return text;
}

// What page i was measured against, in words.
std::string ReferenceName(const animation::ComparedPage& page,
                          const std::vector<std::string>& pictures, bool clip) {
    // The reference has two meanings: for a clip it is a time in milliseconds, for pictures an
    // index into the list that was compared. The clip flag must therefore be the one the
    // comparison was made with.
    return clip ? "the frame at " + SecondsText(page.reference)
                : pictures[static_cast<std::size_t>(page.reference)];
}

void PrintWords(std::ostream& out, const CompareOptions& options,
                const std::vector<std::string>& pictures, bool clip,
                const animation::Comparison& c) {
    out << options.operands[0] << ": " << c.pages.size()
        << (c.pages.size() == 1 ? " page" : " pages") << " at " << c.width << "x" << c.height
        << " against " << (clip ? options.operands[1] : pictures.size() == 1 ? "1 picture" : std::to_string(pictures.size()) + " pictures") << "\n";
    for (std::size_t i = 0; i < c.pages.size(); ++i) {
        const animation::ComparedPage& page = c.pages[i];
        out << "  page " << i << ": " << Decibels(page.psnr) << ", " << Similarity(page.ssim)
            << "  " << ReferenceName(page, pictures, clip) << "\n";
    }
    out << "  mean: " << Decibels(c.psnr) << ", " << Similarity(c.ssim) << "\n  worst:";
    // These are indexes into c.pages, counted from 0 like the page numbers printed above, so a
    // reader can find the same page in the list.
    const std::vector<int> worst = animation::WorstPages(c, kWorstPagesTold);
    if (worst.empty()) out << " none, every page is identical";
    for (std::size_t i = 0; i < worst.size(); ++i) {
        const animation::ComparedPage& page = c.pages[static_cast<std::size_t>(worst[i])];
        out << (i == 0 ? " page " : ", page ") << worst[i] << " (" << Decibels(page.psnr) << ", "
            << Similarity(page.ssim) << ")";
    }
    out << "\n";
}

// JSON holds no infinity: an identical page's PSNR is null.
nlohmann::ordered_json DecibelsJson(double psnr) {
    // Two decimals are kept: 38.4567 becomes 3845.67, then 3846, then 38.46.
    return std::isinf(psnr) ? nlohmann::ordered_json() : nlohmann::ordered_json(std::round(psnr * 100) / 100);
}

double Rounded(double ssim) {
    // Six decimals are kept: 0.98765432 becomes 987654.32, then 987654, then 0.987654.
    return std::round(ssim * 1e6) / 1e6;
}

void PrintJson(std::ostream& out, const CompareOptions& options,
               const std::vector<std::string>& pictures, bool clip,
               const animation::Comparison& c) {
    // Made an array explicitly, since a default value would print as null and not as [] if there
    // were no pages. The ordered type keeps keys as inserted, so the output has a steady layout.
    nlohmann::ordered_json pages = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < c.pages.size(); ++i) {
        const animation::ComparedPage& page = c.pages[i];
        nlohmann::ordered_json json = {{"page", i}, {"time_ms", page.timeMs}};
        // The key changes with the meaning of the reference, so a script can't take a time for a
        // picture.
        if (clip)
            json["frame_ms"] = page.reference;
        else
            json["picture"] = pictures[static_cast<std::size_t>(page.reference)];
        json["psnr_db"] = DecibelsJson(page.psnr);
        json["ssim"] = Rounded(page.ssim);
        pages.push_back(json);
    }
    const nlohmann::ordered_json json = {
        {"gif", options.operands[0]},
        {"width", c.width},
        {"height", c.height},
        {"against", clip ? "clip" : "pictures"},
        {"clip", clip ? nlohmann::ordered_json(options.operands[1]) : nlohmann::ordered_json()},
        {"pages", pages},
        {"mean", {{"psnr_db", DecibelsJson(c.psnr)}, {"ssim", Rounded(c.ssim)}}},
        {"worst", animation::WorstPages(c, kWorstPagesTold)},
    };
    // An indent of -1 puts the whole object on one line. File names need not be valid UTF-8, and
    // dump would throw on such bytes; with replace they become the replacement character.
    out << json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

}  // namespace

// Wrong arguments end with kExitUsage before any file is opened; a failure while reading or
// comparing writes its message to err and ends with kExitFailure.
int RunCompare(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    CompareOptions options;
    if (!ParseCompareOptions(args, options, err)) return kExitUsage;
    const std::string& gif = options.operands[0];
    try {
        // A copy, so that a folder can be swapped for its files while the operands keep what the
        // user typed.
        std::vector<std::string> pictures(options.operands.begin() + 1, options.operands.end());
        std::error_code ec;
        // With the error_code form a path that can't be looked up counts as no folder instead of
        // throwing, and stays in the list as it is.
        if (pictures.size() == 1 && fs::is_directory(pictures[0], ec))
            pictures = PicturesIn(pictures[0]);
        // A clip must be named directly. For a folder "shots" holding just "shots/a.mp4",
        // pictures[0] differs from operands[1], so the file is taken as a picture. The size check
        // comes before pictures[0] because a folder may be empty, and IsClip comes last because it
        // opens the file.
        const bool clip = options.operands.size() == 2 && pictures.size() == 1 &&
                          pictures[0] == options.operands[1] && IsClip(pictures[0]);
        // Progress goes to err, so out carries the result alone and --json can be piped.
        ProgressLine progress(err, !options.quiet);
        const auto shown = [&](int done, int total) {
            progress.Show("comparing", std::size_t(done), std::size_t(total), "pages");
        };
        const animation::Comparison comparison =
            clip ? animation::CompareWithClip(gif, pictures[0], options.settings, shown)
                 : animation::CompareWithPictures(gif, pictures, options.settings, shown);
        // The progress line is ended before the result is printed, so the two don't mix on a
        // terminal.
        progress.End();
        if (options.json)
            PrintJson(out, options, pictures, clip, comparison);
        else
            PrintWords(out, options, pictures, clip, comparison);
        return kExitSuccess;
    } catch (const imaging::ImagingError& error) {
        // The readers name the file they fail on.
        err << "gifloom-cli: compare: " << error.UserText() << "\n";
    } catch (const animation::ComparisonRefused& error) {
        err << "gifloom-cli: compare: " << error.what() << "\n";
    } catch (const fs::filesystem_error& error) {
        err << FileMessage("compare", error.path1().string(), error.code().message());
    } catch (const std::bad_alloc&) {
        err << "gifloom-cli: compare: not enough memory\n";
    }
    return kExitFailure;
}

}  // namespace cli
