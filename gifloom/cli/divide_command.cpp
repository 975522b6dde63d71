// gifloom-cli divide IN.gif... -o DIR: one picture file per page of each animated GIF.
#include <filesystem>
#include <new>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <nlohmann/json.hpp>

#include "gifloom/animation/animation.h"
#include "gifloom/cli/commands.h"
#include "gifloom/cli/divided_pages.h"
#include "gifloom/cli/picture_commands.h"
#include "gifloom/cli/progress_line.h"
#include "gifloom/imaging/common/ImagingError.h"
#include "gifloom/imaging/gif/gif_index.h"
#include "platform/write_all.h"

namespace cli {
namespace {

// A name as JSON members: "key": the name. A name that is not UTF-8 (file names on Linux
// are bytes) cannot be a JSON string as it is: it is shown with U+FFFD for each bad byte, and
// "key_hex" holds its exact bytes in hex, which readers take in its place.
std::string NameMembers(const std::string& key, const std::string& name) {
    const nlohmann::json text(name);
    try {
        return "\"" + key + "\": " + text.dump();
    } catch (const nlohmann::json::type_error&) {
    }
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (const char c : name) {
        hex += kHex[static_cast<unsigned char>(c) >> 4];
        hex += kHex[static_cast<unsigned char>(c) & 15];
    }
    return "\"" + key +
           "\": " + text.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ", \"" +
           key + "_hex\": \"" + hex + "\"";
}

// The pages with their delays and the loop count (0: for ever; null: no loop block, so
// the GIF plays once), so that any tool can put the pages back together.
std::string Manifest(const std::string& source, const std::vector<std::string>& names,
                     const std::vector<int>& delays, int loopCount) {
    std::ostringstream json;
    json << "{\n  " << NameMembers("source", std::filesystem::path(source).filename().string())
         << ",\n  \"loop\": " << (loopCount < 0 ? std::string("null") : std::to_string(loopCount))
         << ",\n  \"pages\": [\n";
    for (std::size_t i = 0; i < names.size(); ++i) {
        json << "    {" << NameMembers("file", names[i]) << ", \"delay_ms\": " << delays[i] << "}"
             << (i + 1 < names.size() ? "," : "") << "\n";
    }
    json << "  ]\n}\n";
    return json.str();
}

int Divide(const std::string& in, const DivideOptions& options, DivideFunction divide,
           std::ostream& out, std::ostream& err) {
    const std::string stem = std::filesystem::path(in).stem().string();
    PlacedFiles pages(
        options, stem,
        options.manifest ? std::vector<std::string>{stem + ".json"} : std::vector<std::string>{});
    ProgressLine progress(err);
    animation::JobObserver observer;
    observer.progress = [&](animation::Stage, int done, int total) {
        progress.Show("dividing", static_cast<std::size_t>(done), static_cast<std::size_t>(total),
                      "pages");
    };
    const animation::DividedGif gif = divide(in, pages.Sink(), observer);
    progress.End();
    if (options.manifest) {
        const std::string manifest =
            Manifest(in, pages.Names(), gif.delays, imaging::IndexGif(in).loopCount);
        pages.Write(0, [&](const FileOut& file) {
            if (const std::error_code error = WriteAll(file.fd, manifest.data(), manifest.size()))
                throw std::runtime_error(file.name + ": " + error.message());
        });
    }
    pages.Commit();
    out << in << ": " << pages.Names().size() << " pages written to " << options.folder << "\n";
    return kExitSuccess;
}

}  // namespace

int RunDivideWith(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  DivideFunction divide) {
    DivideOptions options;
    if (!ParseDivideOptions("divide", args, true, options, err)) return kExitUsage;
    if (options.operands.empty())
        return ReportUsageError(err, "divide: give one or more GIF files");
    return RunEachFile("divide", options.operands, err, [&](const std::string& in) {
        return Divide(in, options, divide, out, err);
    });
}

}  // namespace cli
