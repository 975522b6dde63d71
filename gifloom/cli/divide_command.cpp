// gifloom-cli divide IN.gif... -o DIR: one picture file per page of each animated GIF.
#include <filesystem>
#include <new>
#include <ostream>
#include <stdexcept>
#include <system_error>

#include "gifloom/animation/animation.h"
#include "gifloom/animation/manifest.h"
#include "gifloom/cli/commands.h"
#include "gifloom/cli/divided_pages.h"
#include "gifloom/cli/picture_commands.h"
#include "gifloom/cli/progress_line.h"
#include "gifloom/imaging/common/ImagingError.h"
#include "platform/write_all.h"

namespace cli {
namespace {

// The pages object comes first because divide writes through its sink, which names the files once
// the page count is known. The manifest needs those names and the delays divide returns, so it
// follows, and Commit comes last. An exception on the way leaves the pages uncommitted, and their
// destructor cleans up.
int Divide(const std::string& in, const DivideOptions& options, DivideFunction divide,
           std::ostream& out, std::ostream& err) {
    // "in/cat.gif" gives "cat", hence "cat-001.png" for the first page and "cat.json" for the
    // manifest.
    const std::string stem = std::filesystem::path(in).stem().string();
    PlacedFiles pages(
        options, stem,
        options.manifest ? std::vector<std::string>{stem + ".json"} : std::vector<std::string>{});
    ProgressLine progress(err, !options.quiet);
    animation::JobObserver observer;
    observer.progress = [&](animation::Stage, int done, int total) {
        progress.Show("dividing", static_cast<std::size_t>(done), static_cast<std::size_t>(total),
                      "pages");
    };
    const animation::DividedGif gif = divide(in, pages.Sink(), observer);
    progress.End();
    if (options.manifest) {
        animation::Manifest contents{
            std::filesystem::path(in).filename().string(), gif.loopCount, {}};
        // The names exist only after divide has run the sink's prepare. Name i and delay i belong
        // to the same page.
        for (std::size_t i = 0; i < pages.Names().size(); ++i)
            contents.pages.push_back({pages.Names()[i], gif.delays[i]});
        const std::string manifest = animation::ManifestText(contents);
        // The 0 picks the first extra name, the manifest's. A failed write throws, so Commit is
        // not reached and no page is put in place without its manifest.
        pages.Write(0, [&](const FileOut& file) {
            if (const std::error_code error = WriteAll(file.fd, manifest.data(), manifest.size()))
                throw std::runtime_error(file.name + ": " + error.message());
        });
    }
    pages.Commit();
    // Said after Commit has returned, so the count speaks of files that are in place.
    out << in << ": " << pages.Names().size() << " pages written to " << options.folder << "\n";
    return kExitSuccess;
}

}  // namespace

int RunDivideWith(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  DivideFunction divide) {
    DivideOptions options;
    // The true lets --manifest through; a command that passes false gets it reported as an unknown
    // option.
    if (!ParseDivideOptions("divide", args, true, options, err)) return kExitUsage;
    if (options.operands.empty())
        return ReportUsageError(err, "divide: give one or more GIF files");
    return RunEachFile("divide", options.operands, out, err,
                       [&](const std::string& in, std::ostream& fileOut, std::ostream& fileErr) {
                           // One options object serves all the files, which may run at once, so
                           // Divide takes it as const.
                           return Divide(in, options, divide, fileOut, fileErr);
                       });
}

}  // namespace cli
