// The jobs: every picture left out is told by its own index, whichever stage finds it, and
// the divide jobs' refusals and pieces.
#include "gifloom/animation/animation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <vips/vips8>

#include "gifloom/imaging/engine/PictureEngine.h"
#include "gifloom/imaging/engine/query_file.h"
#include "platform/worker_count.h"
#include "tests/gifloom/imaging/imaging_test_pictures.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

class AnimationJobs : public testing::Test {
protected:
    imaging::PictureEngine starter;  // starts the picture library for the test's own writes
    test::TempFolder folder;

    std::string Solid(const std::string& name, int width, int height, double red) const {
        const vips::VImage picture =
            (vips::VImage::black(width, height, vips::VImage::option()->set("bands", 3)) +
             std::vector<double>{red, 40, 200})
                .cast(VIPS_FORMAT_UCHAR);
        return test::Save(picture, folder / name).string();
    }
    // Its header reads, its pixels are cut short: only writing the file finds it.
    std::string CutShort(const std::string& name) const {
        const std::string png = test::ReadFile(Solid("whole-" + name, 300, 200, 90));
        return folder.Write(name, png.substr(0, png.size() / 2)).string();
    }
};

TEST_F(AnimationJobs, EveryPictureLeftOutIsToldByItsOwnIndex) {
    const std::string red = Solid("red.png", 40, 30, 250);
    const std::string other = Solid("other.png", 40, 30, 120);  // not merged with red
    const std::string cut = CutShort("cut.png");
    ASSERT_NO_THROW(imaging::QueryFile(cut));
    // The same files twice over: only the index can say which picture failed.
    const std::vector<std::string> pictures{red, (folder / "missing.png").string(), cut, other, cut};
    std::vector<int> failed;
    std::vector<std::pair<animation::Stage, int>> progress;
    animation::JobObserver observer;
    observer.pictureFailed = [&](int index, const std::string& reason) {
        failed.push_back(index);
        EXPECT_FALSE(reason.empty());
    };
    observer.progress = [&](animation::Stage stage, int done, int) {
        progress.emplace_back(stage, done);
    };
    const animation::MakeSettings settings{.size = animation::DefaultSettings().size,
                                           .pageInterval = 200};
    const std::string out = (folder / "out.gif").string();
    const animation::MadeAnimation made =
        animation::MakeAnimation(pictures, out, settings, observer);

    EXPECT_EQ(failed, (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(made.pages, 2);
    EXPECT_FALSE(made.fit);
    const imaging::FileInfo info = imaging::QueryFile(out);
    EXPECT_EQ(info.pageCount, 2);
    EXPECT_EQ(info.width, 20);  // the first picture halved, the window's default
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), std::make_pair(animation::Stage::kReading, 1));
    EXPECT_EQ(progress.back().first, animation::Stage::kMaking);
}

TEST_F(AnimationJobs, NothingReadableWritesNothing) {
    std::vector<int> failed;
    animation::JobObserver observer;
    observer.pictureFailed = [&](int index, const std::string&) { failed.push_back(index); };
    const std::string out = (folder / "out.gif").string();
    const animation::MadeAnimation made =
        animation::MakeAnimation({(folder / "a.png").string(), (folder / "b.png").string()}, out,
                                 {.size = animation::DefaultSettings().size}, observer);
    EXPECT_EQ(made.pages, 0);
    EXPECT_EQ(failed, (std::vector<int>{0, 1}));
    EXPECT_FALSE(fs::exists(out));
}

// Without leave to replace, a file that someone else puts at out while the pages are coded
// stays as they wrote it; nothing of the job's is left beside it.
TEST_F(AnimationJobs, AFileThatAppearsAtTheOutputMeanwhileIsKept) {
    const std::string red = Solid("red.png", 40, 30, 250);
    const std::string other = Solid("other.png", 40, 30, 120);
    const fs::path out = folder / "out.gif";
    animation::JobObserver observer;
    observer.progress = [&](animation::Stage stage, int, int) {
        if (stage == animation::Stage::kMaking && !fs::exists(out)) folder.Write("out.gif", "mine");
    };
    animation::MakeSettings settings{.size = animation::DefaultSettings().size};
    settings.save.replaceExisting = false;
    EXPECT_THROW(animation::MakeAnimation({red, other}, out.string(), settings, observer),
                 animation::OutputRefused);
    EXPECT_EQ(test::ReadFile(out), "mine");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 3);  // the two pictures and out.gif

    // With leave to replace, the new file takes its place.
    fs::remove(out);
    settings.save.replaceExisting = true;
    EXPECT_EQ(animation::MakeAnimation({red, other}, out.string(), settings, observer).pages, 2);
    EXPECT_EQ(imaging::QueryFile(out.string()).pageCount, 2);
}

// A sink that keeps each piece in the test's folder under its index.
struct KeptPieces {
    explicit KeptPieces(const fs::path& folder) : folder(folder) {
        sink.prepare = [this](int n) { count = n; };
        sink.place = [this](int index, const std::function<void(const FileOut&)>& write) {
            const fs::path path = this->folder / ("piece-" + std::to_string(index) + ".png");
            ReplacingFile file(path.string());
            write(file.Out());
            ASSERT_FALSE(file.Commit());
            std::lock_guard lock(mutex);
            written[index] = path;
        };
    }
    fs::path folder;
    animation::PieceSink sink;
    int count = -1;
    std::mutex mutex;
    std::map<int, fs::path> written;
};

TEST_F(AnimationJobs, DivideJobsRefuseWhatTheyCannotDivideBeforeAnyPiece) {
    KeptPieces pieces(folder.path());
    const std::string still = Solid("still.png", 640, 480, 10);
    EXPECT_THROW(animation::DivideGif(still, pieces.sink), animation::NotDividable);
    EXPECT_THROW(animation::CutBurst(Solid("wide.png", 641, 480, 10), 3, pieces.sink),
                 animation::NotDividable);
    EXPECT_THROW(animation::CutBurst(still, 4, pieces.sink), std::invalid_argument);
    EXPECT_EQ(pieces.count, -1);
    EXPECT_TRUE(pieces.written.empty());
}

TEST_F(AnimationJobs, DividingAGifGivesEveryPageWithItsDelayAndTheLoopCount) {
    KeptPieces pieces(folder.path());
    int lastDone = 0;
    animation::JobObserver observer;
    observer.progress = [&](animation::Stage stage, int done, int) {
        EXPECT_EQ(stage, animation::Stage::kDividing);
        lastDone = done;
    };
    const animation::DividedGif gif =
        animation::DivideGif(test::Fixture("mixed_disposal_subframes.gif"), pieces.sink, observer);
    EXPECT_EQ(pieces.count, 7);
    EXPECT_EQ(pieces.written.size(), 7u);
    ASSERT_EQ(gif.delays.size(), 7u);
    EXPECT_EQ(gif.delays[4], 500);
    EXPECT_EQ(gif.loopCount, 0);  // its loop block repeats for ever
    EXPECT_EQ(lastDone, 7);       // whichever thread wrote the last pages
    EXPECT_EQ(imaging::QueryFile(pieces.written.at(6).string()).width, 48);
}

// Pieces are written on two threads: once a piece fails, neither thread starts another, and
// the job throws that failure.
TEST_F(AnimationJobs, AFailedPieceStopsEveryThreadAndIsThrown) {
    const std::string gif = test::Fixture("mixed_disposal_subframes.gif");
    const std::string burst = Solid("burst.png", 640, 480, 10);
    const std::vector<std::pair<const char*, std::function<void(const animation::PieceSink&)>>>
        jobs = {{"divide", [&](const auto& sink) { animation::DivideGif(gif, sink); }},
                {"burst", [&](const auto& sink) { animation::CutBurst(burst, 3, sink); }}};
    for (const auto& [name, job] : jobs) {
        std::atomic<int> tried{0};
        animation::PieceSink sink;
        sink.place = [&](int index, const std::function<void(const FileOut&)>&) {
            ++tried;
            throw std::runtime_error("piece " + std::to_string(index) + " failed");
        };
        try {
            job(sink);
            ADD_FAILURE() << name << " did not fail";
        } catch (const std::runtime_error& error) {
            EXPECT_TRUE(std::string(error.what()).starts_with("piece ")) << name;
        }
        EXPECT_GE(tried, 1) << name;
        // At most the one piece each thread had begun.
        EXPECT_LE(tried, WorkerCount()) << name;
    }
}

}  // namespace
