// gifloom-cli info [--json] FILE...: what each picture file or clip holds, in words or as JSON.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <map>
#include <numeric>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "gifloom/cli/commands.h"
#include "gifloom/cli/file_message.h"
#include "gifloom/cli/number_text.h"
#include "gifloom/cli/ordered_files.h"
#include "gifloom/cli/picture_commands.h"
#include "gifloom/cli/standard_input.h"
#include "gifloom/imaging/common/ImagingError.h"

namespace cli {
namespace {

// The std::int64_t start value makes std::accumulate add in 64 bits; a plain 0 would make it add
// in int. With no delays the sum is 0, so both callers that use it check first that there are
// delays.
std::int64_t DurationMs(const imaging::FileDescription& d) {
    return std::accumulate(d.delaysMs.begin(), d.delaysMs.end(), std::int64_t{0});
}

// A count above 0 tells the repeats after the first showing, hence the one added: 2 gives "3
// times". A negative count stands for no looping at all, which is not the same as 0.
std::string Plays(int loopCount) {
    if (loopCount < 0) return "once";
    if (loopCount == 0) return "for ever";
    return std::to_string(loopCount + 1) + " times";
}

// The pages' delays in a line a user reads: each one when they are few; else the runs of
// equal delays ("40 x 0.10 s"); else, when those are many too, the commonest delays and how
// many pages have them. --json keeps every delay.
constexpr std::size_t kDelaysListed = 8;
// Used only for the last form, when both the pages and the runs exceed kDelaysListed; the pages
// left over are summed up as "others".
constexpr std::size_t kCommonDelaysListed = 3;

// A count of 1 is left out, so a lone page reads "0.10 s" and not "1 x 0.10 s".
std::string CountedSeconds(std::size_t count, int milliseconds) {
    return (count > 1 ? std::to_string(count) + " x " : "") + SecondsText(milliseconds);
}

std::string DelayList(const std::vector<int>& delays) {
    // Only neighbours join a run: delays 100, 100, 50, 100 give (100, 2), (50, 1), (100, 1), so
    // the pages' order can still be read from the text.
    std::vector<std::pair<int, std::size_t>> runs;
    for (const int delay : delays) {
        if (runs.empty() || runs.back().first != delay)
            runs.emplace_back(delay, 1);
        else
            ++runs.back().second;
    }
    std::string text;
    const auto add = [&text](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
    // Counts pages, not runs: eight equal delays are still written out one by one, and nine become
    // "9 x" and the delay.
    if (delays.size() <= kDelaysListed) {
        for (const int delay : delays) add(SecondsText(delay));
        return text;
    }
    if (runs.size() <= kDelaysListed) {
        for (const auto& [delay, count] : runs) add(CountedSeconds(count, delay));
        return text;
    }
    // The map merges equal delays wherever they stand and hands them over in rising order, which
    // the stable sort below relies on for ties.
    std::map<int, std::size_t> counts;
    for (const int delay : delays) ++counts[delay];
    std::vector<std::pair<int, std::size_t>> common(counts.begin(), counts.end());
    // Sorts by page count, largest first. Being stable, it keeps the shorter delay first among
    // equal counts, so the same file gives the same line each time.
    std::stable_sort(common.begin(), common.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    std::size_t listed = 0;
    for (std::size_t i = 0; i < std::min(common.size(), kCommonDelaysListed); ++i) {
        add(CountedSeconds(common[i].second, common[i].first));
        listed += common[i].second;
    }
    // For 20 pages whose delays occur 9, 5, 3, 2 and 1 times, the first three cover 17 and "3
    // others" is added. With three different delays or fewer nothing remains, and no such part is
    // written.
    if (listed < delays.size()) {
        const std::size_t others = delays.size() - listed;
        add(std::to_string(others) + (others == 1 ? " other" : " others"));
    }
    return text;
}

// The colour channels, without the alpha channel that may come last.
std::string ChannelNames(const imaging::FileDescription& d) {
    // Alpha has to come off before the name is chosen: 4 channels with transparency are "RGB with
    // alpha", 4 without are "CMYK".
    const int colour = d.channels - (d.transparency ? 1 : 0);
    const char* name = colour == 1 ? "grey" : colour == 3 ? "RGB" : colour == 4 ? "CMYK" : nullptr;
    const std::string kind = name != nullptr ? name : std::to_string(d.channels) + " bands";
    return d.transparency ? kind + " with alpha" : kind;
}

std::string Colours(const imaging::FileDescription& d) {
    // A known number of colours settles the answer, so paletteBits and the channel names matter
    // only when colours is 0.
    if (d.colours > 0) return std::to_string(d.colours) + " (a palette)";
    const std::string palette =
        d.paletteBits > 0
            ? " (stored as a palette of " + std::to_string(d.paletteBits) + " bits a pixel)"
            : "";
    return "full, " + std::to_string(d.bitsPerSample) + " bits a channel, " + ChannelNames(d) +
           palette;
}

// What the EXIF orientation tag does to show the stored picture upright.
std::string OrientationWords(int orientation) {
    // Indexed by the tag's value less one, so the order of the entries must not change: 6 picks
    // kWords[5], "turned a quarter clockwise".
    static constexpr const char* kWords[] = {
        "as stored",
        "mirrored left to right",
        "turned half round",
        "mirrored top to bottom",
        "mirrored across its diagonal",
        "turned a quarter clockwise",
        "mirrored across its other diagonal",
        "turned a quarter anticlockwise",
    };
    // A value outside 1 to 8 reads as "as stored" and never indexes past the table.
    return orientation >= 1 && orientation <= 8 ? kWords[orientation - 1] : kWords[0];
}

std::int64_t ClipMs(const imaging::ClipFacts& clip) {
    // Rounded, not cut off, so a length held as 2.9999999 s gives 3000 ms and not 2999.
    return std::llround(clip.seconds * 1000);
}

// A rate as people write it: 30, 29.97, 23.976.
std::string Rate(double perSecond) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", perSecond);
    std::string rate = text;
    // The three decimals guarantee a point, which stops the erasing: "30.000" becomes "30." and
    // then "30", while 30 without a point would shrink to "3".
    rate.erase(rate.find_last_not_of('0') + 1);
    if (rate.back() == '.') rate.pop_back();
    return rate;
}

// The text begins with a comma because it is appended straight after "as stored"; an angle not
// listed adds nothing.
std::string Turn(int degrees) {
    switch (degrees) {
        case 90:
            return ", turned a quarter clockwise";
        case 180:
            return ", turned half round";
        case 270:
            return ", turned a quarter anticlockwise";
        default:
            return "";
    }
}

// A steady rate as the stream states it; a varying one as its frames over its length, which
// a stream's own rate often is not, with the range its times between frames give.
std::string FrameRateWords(const imaging::ClipFacts& clip) {
    // The length is a divisor below, so a clip without a positive length falls back to the stated
    // rate even when its rate varies.
    if (!clip.variableRate || clip.seconds <= 0) return Rate(clip.frameRate) + " a second";
    // Rounds to one decimal before Rate drops the zeros: 23.976 shows as "24" and 14.27 as "14.3".
    const auto tenths = [](double rate) { return Rate(std::round(rate * 10) / 10); };
    return tenths(double(clip.frames) / clip.seconds) + " a second on the mean, varying from " +
           tenths(clip.slowestRate) + " to " + tenths(clip.fastestRate);
}

// Reads d.clip unchecked, so it may be called only when the description has one. The duration is
// rounded to hundredths of a second and turned back into milliseconds: 2.346 s becomes 235, then
// 2350.
void PrintClipWords(std::ostream& out, const std::string& file, const imaging::FileDescription& d) {
    const imaging::ClipFacts& clip = *d.clip;
    out << file << ": " << d.formatName << ", " << d.width << "x" << d.height << ", " << d.pageCount
        << (d.pageCount == 1 ? " page" : " pages") << " at " << Rate(d.pagesPerSecond)
        << " a second"
        << (d.pageCount > imaging::kMaxClipPages ? " (more than a GIF holds)\n" : "\n")
        << "  video: " << clip.codec << ", " << clip.codedWidth << "x" << clip.codedHeight
        << " as stored" << Turn(d.turnDegrees) << "\n"
        << "  frames: " << clip.frames << ", " << FrameRateWords(clip) << "\n"
        << "  duration: " << SecondsText(std::llround(clip.seconds * 100) * 10) << "\n";
}

void PrintWords(std::ostream& out, const std::string& file, const imaging::FileDescription& d) {
    // A clip has its own set of lines, so none of those below are printed for it.
    if (d.clip) return PrintClipWords(out, file, d);
    out << file << ": " << d.formatName << ", " << d.width << "x" << d.height << ", " << d.pageCount
        << (d.pageCount == 1 ? " page\n" : " pages\n");
    // Orientation 1 shows the picture as stored, so the line would say nothing new.
    if (d.orientation != 1)
        out << "  orientation: " << d.orientation << " (shown " << OrientationWords(d.orientation)
            << "), stored " << d.storedWidth << "x" << d.storedHeight << "\n";
    // Without delays there is no duration or loop count worth telling, so the three lines stand or
    // fall together.
    if (!d.delaysMs.empty()) {
        out << "  delays: " << DelayList(d.delaysMs) << "\n  duration: " << SecondsText(DurationMs(d)) << "\n  plays: " << Plays(d.loopCount)
            << "\n";
    }
    out << "  colours: " << Colours(d) << "\n"
        << "  transparency: " << (d.transparency ? "yes" : "no") << "\n";
}

nlohmann::ordered_json AsJson(const std::string& file, const imaging::FileDescription& d) {
    // ordered_json keeps the order of insertion. The null entries fix each key's place and keep it
    // present when no value follows; the assignments below fill them in without moving them.
    nlohmann::ordered_json json = {
        {"file", file},           {"format", d.formatName},
        {"width", d.width},       {"height", d.height},
        {"pages", d.pageCount},   {"delays_ms", nullptr},
        {"duration_ms", nullptr}, {"loop", nullptr},
        {"colours", nullptr},     {"transparency", d.transparency},
    };
    if (!d.clip) {
        // A default-made json value is null: a picture counted by its palette colours has no bits
        // per sample to report.
        json["bits_per_sample"] =
            d.colours > 0 ? nlohmann::ordered_json() : nlohmann::ordered_json(d.bitsPerSample);
        json["palette_bits"] = d.paletteBits > 0 ? nlohmann::ordered_json(d.paletteBits) : nullptr;
        json["orientation"] = d.orientation;
        json["stored_width"] = d.storedWidth;
        json["stored_height"] = d.storedHeight;
    }
    if (!d.delaysMs.empty()) {
        json["delays_ms"] = d.delaysMs;
        json["duration_ms"] = DurationMs(d);
    }
    // 0 is a real value, for ever, and is written; a negative count leaves null, which means the
    // pages play once.
    if (d.loopCount >= 0) json["loop"] = d.loopCount;
    if (d.colours > 0) json["colours"] = d.colours;
    if (d.clip) {
        const imaging::ClipFacts& clip = *d.clip;
        // Takes the clip's own length in place of any sum of delays set above.
        json["duration_ms"] = ClipMs(clip);
        // Rates are rounded to three decimals, so 30000/1001 is written as 29.97 and not with a
        // long tail.
        json["clip"] = {
            {"codec", clip.codec},
            {"coded_width", clip.codedWidth},
            {"coded_height", clip.codedHeight},
            {"turned_degrees", d.turnDegrees},
            {"frames", clip.frames},
            {"frame_rate", std::round(clip.frameRate * 1000) / 1000},
            {"variable_rate", clip.variableRate},
            {"slowest_rate", std::round(clip.slowestRate * 1000) / 1000},
            {"fastest_rate", std::round(clip.fastestRate * 1000) / 1000},
            {"pages_per_second", d.pagesPerSecond},
        };
    }
    return json;
}

}  // namespace

// Takes out --json, lets ParseFileList read the rest, then describes each file through the
// function passed in. A file that fails is reported on its own and does not stop the others; words
// go out file by file, JSON as one array at the end.
int RunInfoWith(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                DescribeFunction describe) {
    std::vector<std::string> rest;
    bool json = false;
    bool optionsEnded = false;
    for (const std::string& arg : args) {
        if (!optionsEnded && arg == "--json") {
            json = true;
            continue;
        }
        // The "--" itself is passed on, since ParseFileList must see it too. After it, "--json" is
        // a file name.
        optionsEnded = optionsEnded || arg == "--";
        rest.push_back(arg);
    }
    std::vector<std::string> files;
    if (!ParseFileList("info", rest, files, err)) return kExitUsage;
    if (!TakeStandardInputOrSay("info", files, err)) return kExitFailure;
    // Each file's object, or none when it failed, in the files' order.
    std::vector<std::optional<nlohmann::ordered_json>> described(files.size());
    const int result = RunInFilesOrder(files.size(), out, err, [&](std::size_t i,
                                                                   std::ostream& fileOut,
                                                                   std::ostream& fileErr) {
        const std::string& file = files[i];
        try {
            const imaging::FileDescription description = describe(file);
            // The object is only stored here, in this file's own slot of a vector sized
            // beforehand; the array is written once all files are done.
            if (json)
                described[i] = AsJson(file, description);
            else
                PrintWords(fileOut, file, description);
            return true;
        } catch (const imaging::ImagingError& error) {
            fileErr << FileMessage("info", file, error.UserText());
        } catch (const std::bad_alloc&) {
            // std::bad_alloc is itself a std::exception, so this handler must stand before the
            // general one to be reached.
            fileErr << FileMessage("info", file, "not enough memory");
        } catch (const std::exception& error) {
            fileErr << FileMessage("info", file, error.what());
        }
        return false;
    });
    // One object a line. A name that is not UTF-8 is shown with U+FFFD for its bad bytes,
    // as divide's manifest does.
    if (json) {
        out << "[";
        // Set once an object is written, so the comma goes before each later one. Failed files
        // leave no gap or stray comma, and if all fail the output is still a valid empty array.
        bool any = false;
        for (const std::optional<nlohmann::ordered_json>& object : described) {
            if (!object) continue;
            out << (any ? ",\n" : "\n")
                << object->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            any = true;
        }
        out << "\n]\n";
    }
    return result;
}

}  // namespace cli
