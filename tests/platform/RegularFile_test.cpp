// Opening only regular files for reading: every other kind is told apart without waiting.
#include "platform/RegularFile.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tests/support/TempFolder.h"
#include "tests/support/WatchedFifo.h"

namespace {

namespace fs = std::filesystem;

// Opens one name of each sort through RegularFile and checks how it is classed, its error, first
// bytes and size. KindOf folds the class's separate questions into one Kind, so the table can hold
// a single expected answer per name. BoundSocket and WatchedFifo supply the names that are neither
// file nor folder, and the pipe is asked at the end whether anything waited on it.
enum class Kind { kRegular, kFolder, kOther, kError };

// A file that answers no to all three questions counts as an error, which the test then checks by
// its errno value.
Kind KindOf(const RegularFile& file) {
    if (file.IsOpen()) return Kind::kRegular;
    if (file.IsFolder()) return Kind::kFolder;
    if (file.IsOtherKind()) return Kind::kOther;
    return Kind::kError;
}

// A listening socket bound at path, closed when this goes.
class BoundSocket {
public:
    explicit BoundSocket(const fs::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address starts zeroed and one byte is held back, so the path always ends in a zero
        // byte.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    // Closing the descriptor does not remove the name, which stays until the folder is deleted.
    ~BoundSocket() { ::close(fd_); }
    bool Bound() const { return bound_; }

private:
    int fd_;
    bool bound_ = false;
};

TEST(RegularFile, EveryKindOfNameIsToldApartWithoutWaiting) {
    test::TempFolder folder;
    // An ordinary blocking open of a pipe for reading waits until someone opens it for writing,
    // which is what must not happen here.
    const test::WatchedFifo pipe(folder / "pipe.png");
    fs::create_symlink(pipe.path(), folder / "link-to-pipe.png");
    fs::create_directory(folder / "folder.png");
    folder.Write("picture.png", "some bytes");
    folder.Write("empty.png", "");
    const BoundSocket socket(folder / "socket.png");
    ASSERT_TRUE(socket.Bound());
    struct Case {
        fs::path path;
        Kind kind;
        int error;
        std::string head;
    };
    const Case cases[] = {
        {folder / "picture.png", Kind::kRegular, 0, "some"},
        {folder / "empty.png", Kind::kRegular, 0, ""},
        {folder / "folder.png", Kind::kFolder, 0, ""},
        {pipe.path(), Kind::kOther, 0, ""},
        {folder / "link-to-pipe.png", Kind::kOther, 0, ""},
        {folder / "socket.png", Kind::kOther, 0, ""},
        {"/dev/null", Kind::kOther, 0, ""},
        {folder / "missing.png", Kind::kError, ENOENT, ""},
        {folder / "picture.png" / "inside", Kind::kError, ENOTDIR, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        const RegularFile file(c.path.string());
        EXPECT_EQ(KindOf(file), c.kind);
        EXPECT_EQ(file.Error(), c.error);
        EXPECT_EQ(file.Head(4), c.head);
        // file_size is asked only for regular files, as it throws for the other kinds; those must
        // report a size of 0.
        EXPECT_EQ(static_cast<std::uintmax_t>(file.Size()),
                  c.kind == Kind::kRegular ? fs::file_size(c.path) : 0u);
        // Names that cannot be opened are not "other": missing.png gives false here, like a
        // regular file.
        EXPECT_EQ(IsOtherThanRegularFile(c.path.string()),
                  c.kind == Kind::kFolder || c.kind == Kind::kOther);
    }
    EXPECT_FALSE(pipe.Waited());
}

}  // namespace
