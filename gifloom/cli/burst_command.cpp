// gifloom-cli burst 4|9 IN -o DIR: the shots of a burst picture, one picture file each.
#include <filesystem>
#include <new>
#include <ostream>
#include <stdexcept>

#include "gifloom/cli/commands.h"
#include "gifloom/cli/divided_pages.h"
#include "gifloom/dividers/burst_tiles.h"
#include "gifloom/imaging/ImagingError.h"
#include "gifloom/imaging/PictureEngine.h"
#include "gifloom/imaging/query_file.h"
#include "gifloom/resources/resource_ids.h"
#include "gifloom/resources/string_table.h"

namespace cli {
namespace {

int Burst(int grid, const std::string& in, const DivideOptions& options, std::ostream& out,
          std::ostream& err) {
    const imaging::FileInfo info = imaging::QueryFile(in);
    if (!dividers::IsBurstSize(info.pageCount, info.width, info.height)) {
        err << "gifloom-cli: burst: " << in << ": " << GifloomString(IDS_CANNOT_DIVIDE_BURST)
            << "\n";
        return kExitFailure;
    }
    const int tiles = grid * grid;
    const std::string stem = std::filesystem::path(in).stem().string();
    std::vector<std::string> names;
    for (int k = 1; k <= tiles; ++k) names.push_back(PageFileName(stem, k, tiles));
    PrepareFolder(options.folder, names, options.force);
    imaging::PictureEngine picture, work;
    picture.LoadFromFile(in);
    for (int k = 1; k <= tiles; ++k) {
        const dividers::TileRect tile = *dividers::BurstTile(grid, info.width, info.height, k);
        work.SetPictureHandle(picture.PictureHandle());
        work.CropPicture(static_cast<float>(tile.left), static_cast<float>(tile.top),
                         static_cast<float>(tile.width), static_cast<float>(tile.height));
        PlaceFile(options.folder, names[static_cast<std::size_t>(k - 1)], options.force,
                  [&](const std::string& path) { work.SaveToFile(path, imaging::kSavePng, 24); });
    }
    out << in << ": " << tiles << " tiles written to " << options.folder << "\n";
    return kExitSuccess;
}

}  // namespace

int RunBurst(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    DivideOptions options;
    if (!ParseDivideOptions("burst", args, false, options, err)) return kExitUsage;
    if (options.operands.size() != 2 || (options.operands[0] != "4" && options.operands[0] != "9"))
        return ReportUsageError(err, "burst: give 4 or 9, then one picture file");
    const int grid = options.operands[0] == "4" ? dividers::kDivide4Grid : dividers::kDivide9Grid;
    const std::string& in = options.operands[1];
    return RunDivideWork("burst", err, [&] { return Burst(grid, in, options, out, err); });
}

}  // namespace cli
