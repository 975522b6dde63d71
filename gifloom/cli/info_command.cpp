// gifloom-cli info [--json] FILE...: what each picture file or clip holds, in words or as JSON.
#include <cmath>
#include <cstdio>
#include <exception>
#include <new>
#include <numeric>
#include <ostream>

#include <nlohmann/json.hpp>

#include "gifloom/cli/commands.h"
#include "gifloom/cli/file_message.h"
#include "gifloom/cli/picture_commands.h"
#include "gifloom/imaging/common/ImagingError.h"

namespace cli {
namespace {

// Hundredths of a second as a GIF stores them, in seconds: "0.04 s".
std::string Seconds(int milliseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%d.%02d s", milliseconds / 1000, milliseconds % 1000 / 10);
    return text;
}

int DurationMs(const imaging::FileDescription& d) {
    return std::accumulate(d.delaysMs.begin(), d.delaysMs.end(), 0);
}

std::string Plays(int loopCount) {
    if (loopCount < 0) return "once";
    if (loopCount == 0) return "for ever";
    return std::to_string(loopCount + 1) + " times";
}

std::string Colours(const imaging::FileDescription& d) {
    if (d.colours > 0) return std::to_string(d.colours) + " (a palette)";
    const char* kinds[] = {"", "grey", "grey", "RGB", "RGB"};
    return "full, " + std::to_string(d.bitsPerSample) + " bits a channel, " +
           (d.channels >= 1 && d.channels <= 4 ? kinds[d.channels] : "multi-band");
}

int ClipMs(const imaging::ClipFacts& clip) {
    return static_cast<int>(std::lround(clip.seconds * 1000));
}

// A rate as people write it: 30, 29.97, 23.976.
std::string Rate(double perSecond) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", perSecond);
    std::string rate = text;
    rate.erase(rate.find_last_not_of('0') + 1);
    if (rate.back() == '.') rate.pop_back();
    return rate;
}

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

void PrintClipWords(std::ostream& out, const std::string& file, const imaging::FileDescription& d) {
    const imaging::ClipFacts& clip = *d.clip;
    out << file << ": " << d.formatName << ", " << d.width << "x" << d.height << ", " << d.pageCount
        << (d.pageCount == 1 ? " page" : " pages") << " at " << Rate(d.pagesPerSecond)
        << " a second"
        << (d.pageCount > imaging::kMaxClipPages ? " (more than a GIF holds)\n" : "\n")
        << "  video: " << clip.codec << ", " << clip.codedWidth << "x" << clip.codedHeight
        << " as stored" << Turn(d.turnDegrees) << "\n"
        << "  frames: " << clip.frames << ", " << Rate(clip.frameRate) << " a second\n"
        << "  duration: " << Seconds(static_cast<int>(std::lround(clip.seconds * 100)) * 10)
        << "\n";
}

void PrintWords(std::ostream& out, const std::string& file, const imaging::FileDescription& d) {
    if (d.clip) return PrintClipWords(out, file, d);
    out << file << ": " << d.formatName << ", " << d.width << "x" << d.height << ", " << d.pageCount
        << (d.pageCount == 1 ? " page\n" : " pages\n");
    if (!d.delaysMs.empty()) {
        out << "  delays:";
        for (std::size_t i = 0; i < d.delaysMs.size(); ++i)
            out << (i == 0 ? " " : ", ") << Seconds(d.delaysMs[i]);
        out << "\n  duration: " << Seconds(DurationMs(d)) << "\n  plays: " << Plays(d.loopCount)
            << "\n";
    }
    out << "  colours: " << Colours(d) << "\n"
        << "  transparency: " << (d.transparency ? "yes" : "no") << "\n";
}

nlohmann::ordered_json AsJson(const std::string& file, const imaging::FileDescription& d) {
    nlohmann::ordered_json json = {
        {"file", file},           {"format", d.formatName},
        {"width", d.width},       {"height", d.height},
        {"pages", d.pageCount},   {"delays_ms", nullptr},
        {"duration_ms", nullptr}, {"loop", nullptr},
        {"colours", nullptr},     {"transparency", d.transparency},
    };
    if (!d.delaysMs.empty()) {
        json["delays_ms"] = d.delaysMs;
        json["duration_ms"] = DurationMs(d);
    }
    if (d.loopCount >= 0) json["loop"] = d.loopCount;
    if (d.colours > 0) json["colours"] = d.colours;
    if (d.clip) {
        const imaging::ClipFacts& clip = *d.clip;
        json["duration_ms"] = ClipMs(clip);
        json["clip"] = {
            {"codec", clip.codec},
            {"coded_width", clip.codedWidth},
            {"coded_height", clip.codedHeight},
            {"turned_degrees", d.turnDegrees},
            {"frames", clip.frames},
            {"frame_rate", std::round(clip.frameRate * 1000) / 1000},
            {"pages_per_second", d.pagesPerSecond},
        };
    }
    return json;
}

}  // namespace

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
        optionsEnded = optionsEnded || arg == "--";
        rest.push_back(arg);
    }
    std::vector<std::string> files;
    if (!ParseFileList("info", rest, files, err)) return kExitUsage;
    int result = kExitSuccess;
    std::vector<nlohmann::ordered_json> described;
    for (const std::string& file : files) {
        try {
            const imaging::FileDescription description = describe(file);
            if (json)
                described.push_back(AsJson(file, description));
            else
                PrintWords(out, file, description);
        } catch (const imaging::ImagingError& error) {
            err << FileMessage("info", file, error.UserText());
            result = kExitFailure;
        } catch (const std::bad_alloc&) {
            err << FileMessage("info", file, "not enough memory");
            result = kExitFailure;
        } catch (const std::exception& error) {
            err << FileMessage("info", file, error.what());
            result = kExitFailure;
        }
    }
    // One object a line. A name that is not UTF-8 is shown with U+FFFD for its bad bytes,
    // as divide's manifest does.
    if (json) {
        out << "[";
        for (std::size_t i = 0; i < described.size(); ++i)
            out << (i == 0 ? "\n" : ",\n")
                << described[i].dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        out << "\n]\n";
    }
    return result;
}

}  // namespace cli
