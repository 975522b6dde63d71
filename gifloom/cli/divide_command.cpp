// gifloom-cli divide IN.gif -o DIR: one picture file per page of an animated GIF.
#include <filesystem>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include "gifloom/animation/animation.h"
#include "gifloom/cli/commands.h"
#include "gifloom/cli/divided_pages.h"
#include "gifloom/cli/progress_line.h"
#include "gifloom/imaging/gif_index.h"

namespace cli {
namespace {

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            static const char kHex[] = "0123456789abcdef";
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The pages with their delays and the loop count (0: for ever; null: no loop block, so
// the GIF plays once), so that any tool can put the pages back together.
std::string Manifest(const std::string& source, const std::vector<std::string>& names,
                     const std::vector<int>& delays, int loopCount) {
    std::ostringstream json;
    json << "{\n  \"source\": " << JsonString(std::filesystem::path(source).filename().string())
         << ",\n  \"loop\": " << (loopCount < 0 ? std::string("null") : std::to_string(loopCount))
         << ",\n  \"pages\": [\n";
    for (std::size_t i = 0; i < names.size(); ++i) {
        json << "    {\"file\": " << JsonString(names[i]) << ", \"delay_ms\": " << delays[i] << "}"
             << (i + 1 < names.size() ? "," : "") << "\n";
    }
    json << "  ]\n}\n";
    return json.str();
}

void WriteText(const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "wbx");
    const bool written = file && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const bool closed = file && std::fclose(file) == 0;
    if (!written || !closed) throw std::runtime_error(path + ": cannot be written");
}

int Divide(const std::string& in, const DivideOptions& options, std::ostream& out,
           std::ostream& err) {
    const std::string stem = std::filesystem::path(in).stem().string();
    const std::string manifestName = stem + ".json";
    std::vector<std::string> names;
    animation::PieceSink sink;
    sink.prepare = [&](int count) {
        for (int i = 1; i <= count; ++i) names.push_back(PageFileName(stem, i, count));
        std::vector<std::string> files = names;
        if (options.manifest) files.push_back(manifestName);
        PrepareFolder(options.folder, files, options.force);
    };
    sink.place = [&](int index, const std::function<void(const std::string&)>& write) {
        PlaceFile(options.folder, names[static_cast<std::size_t>(index)], options.force, write);
    };
    ProgressLine progress(err);
    animation::JobObserver observer;
    observer.progress = [&](animation::Stage, int done, int total) {
        progress.Show("dividing", static_cast<std::size_t>(done), static_cast<std::size_t>(total),
                      "pages");
    };
    const animation::DividedGif gif = animation::DivideGif(in, sink, observer);
    progress.End();
    if (options.manifest) {
        const std::string manifest =
            Manifest(in, names, gif.delays, imaging::IndexGif(in).loopCount);
        PlaceFile(options.folder, manifestName, options.force,
                  [&](const std::string& path) { WriteText(path, manifest); });
    }
    out << in << ": " << names.size() << " pages written to " << options.folder << "\n";
    return kExitSuccess;
}

}  // namespace

int RunDivide(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    DivideOptions options;
    if (!ParseDivideOptions("divide", args, true, options, err)) return kExitUsage;
    if (options.operands.size() != 1)
        return ReportUsageError(err, "divide: give exactly one GIF file");
    const std::string& in = options.operands[0];
    return RunDivideWork("divide", err, [&] { return Divide(in, options, out, err); });
}

}  // namespace cli
