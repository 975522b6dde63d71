// The manifest of a divided GIF, both ways: written as divide gives it, read for make.
#include "gifloom/animation/manifest.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <istream>
#include <optional>
#include <sstream>
#include <string_view>

#include <nlohmann/json.hpp>

#include "gifloom/animation/animation.h"
#include "platform/RegularFile.h"
#include "platform/bounded_read.h"
#include "platform/path_within.h"
#include "platform/pinned_names.h"

namespace animation {
namespace {

// Turns a manifest into JSON text and back. ManifestText lays out the text by hand, and
// NameMembers adds a hex twin to a name that JSON text cannot hold exactly. ReadManifest parses
// through ParseBounded, which stops an overlong page list during the parse, then checks each value
// before using it. NameIn prefers the hex twin, so a page's file name comes back byte for byte.
constexpr int kMaxLoopCount = 65535;

// A name as JSON members: "key": the name, and "key_hex" when the name is not UTF-8.
std::string NameMembers(const std::string& key, const std::string& name) {
    // The strict dump doubles as the UTF-8 test: it throws type_error on a malformed byte, and
    // only then is the hex form built.
    const nlohmann::json text(name);
    try {
        return "\"" + key + "\": " + text.dump();
    } catch (const nlohmann::json::type_error&) {
    }
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (const char c : name) {
        // The cast keeps a byte above 127 from becoming a negative index. Byte 0xE9 gives "e9",
        // high digit first, the order NameIn reads.
        hex += kHex[static_cast<unsigned char>(c) >> 4];
        hex += kHex[static_cast<unsigned char>(c) & 15];
    }
    // Malformed bytes become replacement characters here, which keeps the JSON valid; the exact
    // bytes are only in the hex member.
    return "\"" + key +
           "\": " + text.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ", \"" +
           key + "_hex\": \"" + hex + "\"";
}

// The whole text must be digits: "4g" stops before its end and is refused, as are a sign and a
// "0x" prefix.
std::optional<unsigned> ParseHex(std::string_view text) {
    unsigned value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, 16);
    if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
    return value;
}

// A name as the manifest gives it: "key_hex" (exact bytes) wins over "key".
std::string NameIn(const nlohmann::json& entry, const std::string& key, const std::string& path) {
    if (const auto hex = entry.find(key + "_hex"); hex != entry.end()) {
        // A hex member that is not a string counts as empty, so it is refused below instead of
        // falling back to the plain name.
        const std::string digits = hex->is_string() ? hex->get<std::string>() : "";
        std::string name;
        // Only full pairs are read: "e9a" yields one byte, and its odd length is refused after the
        // loop.
        for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
            const std::optional<unsigned> byte = ParseHex(std::string_view(digits).substr(i, 2));
            if (!byte) throw UnusableManifest(path, "\"" + key + "_hex\" is not hexadecimal");
            name += static_cast<char>(*byte);
        }
        if (digits.size() % 2 != 0 || name.empty())
            throw UnusableManifest(path, "\"" + key + "_hex\" is not hexadecimal");
        return name;
    }
    const auto text = entry.find(key);
    if (text == entry.end() || !text->is_string() || text->get<std::string>().empty())
        throw UnusableManifest(path, "a page has no \"" + key + "\"");
    return text->get<std::string>();
}

// Parses path as JSON, refusing it at the first entry of "pages" beyond maxPages, and past
// kMaxManifestBytes: a pipe or device is refused without waiting on it, and neither an
// endless file nor a huge one is read further than the bound. The parser calls back as each
// value ends: an entry of the top object's "pages" list is a value that ends at depth 2.
nlohmann::json ParseBounded(const std::string& path, std::size_t maxPages) {
    const RegularFile file(path);
    if (const std::string why = WhyUnreadable(file); !why.empty())
        throw UnusableManifest(path, why);
    BoundedInput bytes(file.Descriptor(), kMaxManifestBytes);
    std::istream in(&bytes);
    bool inPages = false;
    std::size_t pages = 0;
    const nlohmann::json::parser_callback_t count =
        [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
            using Event = nlohmann::json::parse_event_t;
            if (depth == 1 && event == Event::key) inPages = parsed == "pages";
            const bool entryEnds =
                event == Event::object_end || event == Event::array_end || event == Event::value;
            if (depth == 2 && inPages && entryEnds && ++pages > maxPages) throw PagesRefused(path);
            return true;
        };
    nlohmann::json json = nlohmann::json::parse(in, count, false);
    if (bytes.TooLong())
        throw UnusableManifest(path, "longer than " + std::to_string(kMaxManifestBytes) +
                                         " bytes, more than a manifest may be");
    if (bytes.Failed()) throw UnusableManifest(path, "cannot be read");
    return json;
}

}  // namespace

std::string ManifestText(const Manifest& manifest) {
    std::ostringstream json;
    json << "{\n  " << NameMembers("source", manifest.source) << ",\n  \"loop\": "
         << (manifest.loopCount < 0 ? std::string("null") : std::to_string(manifest.loopCount))
         << ",\n  \"pages\": [\n";
    for (std::size_t i = 0; i < manifest.pages.size(); ++i) {
        const ManifestPage& page = manifest.pages[i];
        // JSON allows no trailing comma, so the last page goes without one.
        json << "    {" << NameMembers("file", page.file) << ", \"delay_ms\": " << page.delayMs
             << "}" << (i + 1 < manifest.pages.size() ? "," : "") << "\n";
    }
    json << "  ]\n}\n";
    return json.str();
}

Manifest ReadManifest(const std::string& path, std::size_t maxPages) {
    const nlohmann::json json = ParseBounded(path, maxPages);
    if (json.is_discarded() || !json.is_object())
        throw UnusableManifest(path, "not a JSON object as divide --manifest writes");
    const auto pages = json.find("pages");
    if (pages == json.end() || !pages->is_array() || pages->empty())
        throw UnusableManifest(path, "no \"pages\" list");
    Manifest manifest;
    if (const auto source = json.find("source"); source != json.end() && source->is_string())
        manifest.source = source->get<std::string>();
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    const NamesWithin names(folder);
    for (const nlohmann::json& entry : *pages) {
        if (!entry.is_object()) throw UnusableManifest(path, "a page is not an object");
        const std::filesystem::path file = NameIn(entry, "file", path);
        // A manifest often comes from someone else: it must not pull in the user's other
        // pictures, nor tell by its message whether a file outside exists.
        const NamesWithin::Named named = names.Find(file);
        if (!named.within)
            throw UnusableManifest(path, "page " + std::to_string(manifest.pages.size() + 1) +
                                             "'s file \"" + file.string() +
                                             "\" is not in the manifest's folder; only files "
                                             "in it or below it are read");
        const auto delay = entry.find("delay_ms");
        if (delay == entry.end() || !delay->is_number_integer() || *delay < 0 ||
            *delay > kMaxManifestDelayMs)
            throw UnusableManifest(path, "a page's \"delay_ms\" is not a whole number from 0 to " +
                                             std::to_string(kMaxManifestDelayMs));
        // Read later by its name, as any picture is: the name reads only the file found now.
        const std::string page = (folder / file).string();
        PinName(page, named.identity);
        manifest.pages.push_back({page, delay->get<int>()});
    }
    const auto loop = json.find("loop");
    if (loop != json.end() && !loop->is_null()) {
        if (!loop->is_number_integer() || *loop < 0 || *loop > kMaxLoopCount)
            throw UnusableManifest(path,
                                   "\"loop\" is neither null nor a whole number from 0 to 65535");
        manifest.loopCount = loop->get<int>();
    }
    return manifest;
}

PagesRefused::PagesRefused(const std::string& name)
    : std::runtime_error(name + ": more than " + std::to_string(kMaxAnimationPages) +
                         " pages, more than a GIF can be read back with; nothing written") {}

}  // namespace animation
