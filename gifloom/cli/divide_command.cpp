// gifloom-cli divide IN.gif -o DIR: one picture file per page of an animated GIF.
#include <filesystem>
#include <new>
#include <ostream>
#include <stdexcept>
#include <system_error>

#include "gifloom/animation/animation.h"
#include "gifloom/animation/manifest.h"
#include "gifloom/cli/commands.h"
#include "gifloom/cli/divided_pages.h"
#include "gifloom/cli/progress_line.h"
#include "gifloom/imaging/common/ImagingError.h"

namespace cli {
namespace {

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
    PlacedFiles pages(options, stem, "page");
    const std::vector<std::string>& names = pages.Names();
    const animation::PieceSink sink = pages.Sink(
        options.manifest ? std::vector<std::string>{manifestName} : std::vector<std::string>{});
    ProgressLine progress(err);
    animation::JobObserver observer;
    observer.progress = [&](animation::Stage, int done, int total) {
        progress.Show("dividing", static_cast<std::size_t>(done), static_cast<std::size_t>(total),
                      "pages");
    };
    try {
        const animation::DividedGif gif = animation::DivideGif(in, sink, observer);
        progress.End();
        if (options.manifest) {
            animation::Manifest manifest{
                std::filesystem::path(in).filename().string(), gif.loopCount, {}};
            for (std::size_t i = 0; i < names.size(); ++i)
                manifest.pages.push_back({names[i], gif.delays[i]});
            const std::string text = animation::ManifestText(manifest);
            PlaceFile(options.folder, manifestName, options.force,
                      [&](const std::string& path) { WriteText(path, text); });
        }
    } catch (const animation::NotDividable&) {
        throw;
    } catch (...) {
        progress.End();
        pages.TakeBack(std::current_exception());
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
