// A failed read of libvips's, told in our words: damaged, too large, unsupported, or memory.
#include "gifloom/imaging/engine/load_failure.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "gifloom/imaging/common/ImagingError.h"

namespace imaging {
namespace {

// libheif's error codes (heif_error_code, heif_suberror_code) that change what is said.
constexpr int kHeifUnsupportedFiletype = 3;
constexpr int kHeifUnsupportedFeature = 4;
constexpr int kHeifMemoryAllocation = 6;
constexpr int kHeifSecurityLimitExceeded = 1000;

// libvips's lines of text, each stripped, with a line that only carries a code " (2.116)"
// joined to the one before (libheif ends some messages with a newline of their own).
std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
            line.pop_back();
        const std::size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos) continue;
        if (line[first] == '(' && !lines.empty())
            lines.back() += " " + line.substr(first);
        else
            lines.push_back(line);
    }
    return lines;
}

// The line that says what went wrong: libvips's source says "bad seek" after a reader has
// given up on the file for a reason of its own, which a later line holds.
std::string ReasonIn(const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
        if (line.find("bad seek to ") == std::string::npos) return line;
    return lines.empty() ? std::string() : lines.front();
}

// libvips gives libheif's failures as "heif: MESSAGE (CODE.SUBCODE)".
struct HeifFailure {
    std::string message;
    int code = 0;
    int subcode = 0;
};

std::optional<HeifFailure> HeifFailureIn(std::string_view reason) {
    constexpr std::string_view kPrefix = "heif: ";
    if (!reason.starts_with(kPrefix)) return std::nullopt;
    reason.remove_prefix(kPrefix.size());
    HeifFailure failure;
    const std::size_t open = reason.rfind(" (");
    if (open == std::string_view::npos ||
        std::sscanf(std::string(reason.substr(open)).c_str(), " (%d.%d)", &failure.code,
                    &failure.subcode) != 2)
        return std::nullopt;
    failure.message = reason.substr(0, open);
    return failure;
}

// The message's part after its code's name: "Invalid input: No ftyp box." says "No ftyp box".
std::string Detail(const std::string& message) {
    const std::size_t colon = message.find(": ");
    std::string detail = colon == std::string::npos ? message : message.substr(colon + 2);
    // Said inside our own sentence, which ends it.
    while (detail.ends_with('.')) detail.pop_back();
    return detail;
}

[[noreturn]] void ThrowHeifFailure(const std::string& path, const HeifFailure& failure) {
    if (failure.code == kHeifMemoryAllocation && failure.subcode == kHeifSecurityLimitExceeded) {
        long long width = 0, height = 0, maxWidth = 0, maxHeight = 0;
        const std::size_t size = failure.message.find("Image size ");
        if (size != std::string::npos &&
            std::sscanf(failure.message.c_str() + size,
                        "Image size %lldx%lld exceeds the maximum image size %lldx%lld", &width,
                        &height, &maxWidth, &maxHeight) == 4)
            throw ImagingError("The picture \"" + path + "\" is too large (" +
                               std::to_string(width) + " x " + std::to_string(height) +
                               " pixels; HEIF pictures are read up to " + std::to_string(maxWidth) +
                               " x " + std::to_string(maxHeight) + ").");
        throw ImagingError("The picture \"" + path + "\" is too large for the HEIF reader (" +
                           Detail(failure.message) + ").");
    }
    if (failure.code == kHeifMemoryAllocation)
        throw ImagingError("Not enough memory to read \"" + path + "\".");
    if (failure.code == kHeifUnsupportedFiletype || failure.code == kHeifUnsupportedFeature)
        throw ImagingError("\"" + path + "\" is a HEIF picture of a kind that is not supported (" +
                           Detail(failure.message) + ").");
    throw ImagingError("The picture \"" + path +
                       "\" is truncated or corrupt (HEIF: " + Detail(failure.message) + ").");
}

}  // namespace

[[noreturn]] void ThrowVipsError(const std::string& path, const vips::VError& error) {
    std::string reason = ReasonIn(LinesOf(error.what()));
    vips_error_clear();
    std::error_code ec;
    // Pages are read lazily: the file may have gone since it was loaded.
    if (!std::filesystem::exists(path, ec))
        throw ImagingError("Cannot find the file \"" + path + "\".");
    if (const std::optional<HeifFailure> heif = HeifFailureIn(reason))
        ThrowHeifFailure(path, *heif);
    if (reason.empty()) reason = "unreadable data";
    // The library says so when an allocation of its own failed, or a worker's thread or a
    // mapping of the file could not be had (address space too): the file is not to blame.
    if (reason.find("out of memory") != std::string::npos ||
        reason.find("Error creating thread") != std::string::npos ||
        reason.find("unable to mmap") != std::string::npos)
        throw ImagingError("Not enough memory to read \"" + path + "\".");
    throw ImagingError("The picture \"" + path + "\" is truncated or corrupt (" + reason + ").");
}

}  // namespace imaging
