// gifloom-cli make --max-bytes through the real program, over a table of limits: a larger
// limit never gives a smaller or worse file, and the file lands just under its limit.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>
#include <vips/vips8>

#include "tests/support/ProgramRun.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPages = 8, kWidth = 120, kHeight = 80;

// Photo-like pages: smooth colours under a sensor's grain (seeded, the same in every run) and
// a part that moves, so that each loss of the search has something to take.
void WritePages(const test::TempFolder& folder, std::vector<std::string>& pictures) {
    for (int p = 0; p < kPages; ++p) {
        const vips::VImage xy = vips::VImage::xyz(kWidth, kHeight);
        const vips::VImage x = xy[0], y = xy[1];
        const auto grain = [p](int band) {
            return vips::VImage::gaussnoise(kWidth, kHeight,
                                            vips::VImage::option()
                                                ->set("sigma", 24.0)
                                                ->set("mean", 0.0)
                                                ->set("seed", p * 3 + band));
        };
        const fs::path path = folder / ("page" + std::to_string(p) + ".png");
        (x * 1.5 + 20 + grain(0))
            .bandjoin({y * 2 + p * 9 + grain(1), ((x + y * 2 + p * 11) % 97) * 2 + 20 + grain(2)})
            .cast(VIPS_FORMAT_UCHAR)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
            .pngsave(path.c_str());
        pictures.push_back(path.string());
    }
}

struct Made {
    bool fits = false;
    std::uintmax_t bytes = 0;
    double psnr = 0;
};

class CliMakeMaxBytes : public testing::Test {
protected:
    CliMakeMaxBytes() { WritePages(folder, pictures); }

    test::ProgramEnd Make(const std::vector<std::string>& options) const {
        test::ProgramRun run;
        run.args = {GIFLOOM_CLI, "make", "--force", "--size", "120x80", "-o", out.string()};
        run.args.insert(run.args.end(), options.begin(), options.end());
        run.args.insert(run.args.end(), pictures.begin(), pictures.end());
        return test::Run(run);
    }

    Made Within(std::uintmax_t limit) const {
        const test::ProgramEnd end = Make({"--max-bytes", std::to_string(limit)});
        Made made;
        std::smatch said;
        static const std::regex kFit(R"(: ([0-9,]+) bytes, PSNR ([0-9.]+) dB)");
        if (end.exitCode != 0 || !std::regex_search(end.err, said, kFit)) return made;
        std::string digits = said[1];
        std::erase(digits, ',');
        made = {true, std::stoull(digits), std::stod(said[2])};
        EXPECT_EQ(made.bytes, fs::file_size(out)) << limit;
        return made;
    }

    test::TempFolder folder;
    fs::path out = folder / "out.gif";
    std::vector<std::string> pictures;
};

TEST_F(CliMakeMaxBytes, ALargerLimitNeverGivesASmallerOrWorseFileAndEachLandsJustUnder) {
    ASSERT_EQ(Make({}).exitCode, 0);
    const std::uintmax_t whole = fs::file_size(out);
    // Shares of the file made without a limit, the last ones close together.
    const double shares[] = {0.5, 0.6, 0.7, 0.8, 0.9, 0.95, 0.96, 0.97, 0.98, 1.0};
    Made before;
    for (const double share : shares) {
        const auto limit = static_cast<std::uintmax_t>(share * double(whole));
        SCOPED_TRACE("limit " + std::to_string(limit) + " (" + std::to_string(share) + ")");
        const Made made = Within(limit);
        ASSERT_TRUE(made.fits);
        EXPECT_LE(made.bytes, limit);
        EXPECT_GE(double(made.bytes), 0.97 * double(limit));
        EXPECT_GE(made.bytes, before.bytes);
        EXPECT_GE(made.psnr, before.psnr);
        before = made;
    }
}

}  // namespace
