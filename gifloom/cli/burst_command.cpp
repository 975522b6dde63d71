// gifloom-cli burst 4|9 IN -o DIR: the shots of a burst picture, one picture file each.
#include <filesystem>
#include <ostream>
#include <stdexcept>

#include "gifloom/animation/animation.h"
#include "gifloom/animation/burst_tiles.h"
#include "gifloom/cli/commands.h"
#include "gifloom/cli/divided_pages.h"

namespace cli {
namespace {

int Burst(int grid, const std::string& in, const DivideOptions& options, std::ostream& out) {
    const std::string stem = std::filesystem::path(in).stem().string();
    std::vector<std::string> names;
    // placed[i] is set once tile i is in the folder; each tile is set by one thread only.
    std::vector<char> placed;
    animation::PieceSink sink;
    sink.prepare = [&](int count) {
        for (int k = 1; k <= count; ++k) names.push_back(PageFileName(stem, k, count));
        PrepareFolder(options.folder, names, options.force);
        placed.assign(names.size(), 0);
    };
    sink.place = [&](int index, const std::function<void(const std::string&)>& write) {
        const auto at = static_cast<std::size_t>(index);
        PlaceFile(options.folder, names[at], options.force, write);
        placed[at] = 1;
    };
    try {
        animation::CutBurst(in, grid, sink);
    } catch (const animation::NotDividable&) {
        throw;
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (placed.empty()) throw;
        throw std::runtime_error(
            TakeBackFiles(options.folder, names, placed, "tile", TextOf(failure)));
    }
    out << in << ": " << names.size() << " tiles written to " << options.folder << "\n";
    return kExitSuccess;
}

}  // namespace

int RunBurst(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    DivideOptions options;
    if (!ParseDivideOptions("burst", args, false, options, err)) return kExitUsage;
    if (options.operands.size() != 2 || (options.operands[0] != "4" && options.operands[0] != "9"))
        return ReportUsageError(err, "burst: give 4 or 9, then one picture file");
    const int grid = options.operands[0] == "4" ? animation::kDivide4Grid : animation::kDivide9Grid;
    const std::string& in = options.operands[1];
    return RunDivideWork("burst", err, [&] { return Burst(grid, in, options, out); });
}

}  // namespace cli
