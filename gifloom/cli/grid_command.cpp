// gifloom-cli grid COLSxROWS IN -o DIR: the equal tiles of a picture, one picture file each.
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>

#include "gifloom/animation/animation.h"
#include "gifloom/animation/burst_tiles.h"
#include "gifloom/cli/commands.h"
#include "gifloom/cli/divided_pages.h"
#include "gifloom/cli/number_text.h"
#include "gifloom/cli/progress_line.h"
#include "gifloom/cli/standard_input.h"

namespace cli {
namespace {

// A count of 1 to kMaxGridTiles written in digits alone; 0 when text is anything else.
int GridCount(std::string_view text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return 0;
    const int value = ParseWhole<int>(text).value_or(0);
    return value > animation::kMaxGridTiles ? 0 : value;
}

// "COLSxROWS" into its two counts; false unless both are counts, of 2 to kMaxGridTiles
// tiles in all (one tile would be the picture itself).
bool ParseGrid(const std::string& text, int& columns, int& rows) {
    const std::size_t x = text.find_first_of("xX");
    if (x == std::string::npos) return false;
    columns = GridCount(std::string_view(text).substr(0, x));
    rows = GridCount(std::string_view(text).substr(x + 1));
    if (columns == 0 || rows == 0) return false;
    const long tiles = static_cast<long>(columns) * rows;
    return tiles >= 2 && tiles <= animation::kMaxGridTiles;
}

int Grid(int columns, int rows, const std::string& in, const DivideOptions& options,
         std::ostream& out, std::ostream& err) {
    PlacedFiles tiles(options, std::filesystem::path(in).stem().string());
    ProgressLine progress(err, !options.quiet);
    animation::JobObserver observer;
    observer.progress = [&](animation::Stage, int done, int total) {
        progress.Show("cutting", static_cast<std::size_t>(done), static_cast<std::size_t>(total),
                      "tiles");
    };
    animation::CutGrid(in, columns, rows, tiles.Sink(), observer);
    progress.End();
    tiles.Commit();
    out << in << ": " << tiles.Names().size() << " tiles written to " << options.folder << "\n";
    return kExitSuccess;
}

}  // namespace

int RunGrid(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    DivideOptions options;
    if (!ParseDivideOptions("grid", args, false, options, err)) return kExitUsage;
    if (options.operands.size() != 2)
        return ReportUsageError(err, "grid: give COLSxROWS, then one picture file");
    int columns = 0, rows = 0;
    if (!ParseGrid(options.operands[0], columns, rows))
        return ReportUsageError(err, "grid: '" + options.operands[0] + "' is not a grid of 2 to " +
                                         std::to_string(animation::kMaxGridTiles) +
                                         " tiles, as COLSxROWS (3x2: 3 columns, 2 rows)");
    std::vector<std::string> in = {options.operands[1]};
    return RunDivideWork("grid", err, [&] {
        TakeStandardInput(in, true);
        return Grid(columns, rows, in.front(), options, out, err);
    });
}

}  // namespace cli
