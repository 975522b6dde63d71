// gifloom-cli burst 4|9 IN... -o DIR: the shots of each burst picture, one picture file each.
#include <filesystem>
#include <ostream>

#include "gifloom/animation/animation.h"
#include "gifloom/animation/burst_tiles.h"
#include "gifloom/cli/commands.h"
#include "gifloom/cli/divided_pages.h"

namespace cli {
namespace {

int Burst(int grid, const std::string& in, const DivideOptions& options, std::ostream& out) {
    PlacedFiles tiles(options, std::filesystem::path(in).stem().string());
    animation::CutBurst(in, grid, tiles.Sink());
    // Reached only when CutBurst returns: if it throws, nothing is committed here and the line
    // below is not written.
    tiles.Commit();
    out << in << ": " << tiles.Names().size() << " tiles written to " << options.folder << "\n";
    return kExitSuccess;
}

}  // namespace

int RunBurst(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    DivideOptions options;
    if (!ParseDivideOptions("burst", args, false, options, err)) return kExitUsage;
    // The size is tested first, so operands[0] is read only when it exists. The text must match
    // exactly: "04" is refused.
    if (options.operands.size() < 2 || (options.operands[0] != "4" && options.operands[0] != "9"))
        return ReportUsageError(err, "burst: give 4 or 9, then one or more picture files");
    // The check above let only "4" and "9" through, so anything else here is "9".
    const int grid = options.operands[0] == "4" ? animation::kDivide4Grid : animation::kDivide9Grid;
    // The first operand is the grid; at least one file follows it, as two operands were required.
    const std::vector<std::string> files(options.operands.begin() + 1, options.operands.end());
    return RunEachFile("burst", files, out, err,
                       [&](const std::string& in, std::ostream& fileOut, std::ostream&) {
                           return Burst(grid, in, options, fileOut);
                       });
}

}  // namespace cli
