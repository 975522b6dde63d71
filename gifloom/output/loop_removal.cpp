// Cutting the NETSCAPE2.0 loop block out of a saved animated GIF, so that it plays once.
#include "gifloom/output/loop_removal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>
#include <variant>
#include <vector>

#include "platform/ReplacingFile.h"
#include "platform/write_all.h"

namespace output {
namespace {

constexpr std::size_t kScreenEnd = 13;  // signature (6) and logical screen descriptor (7)
constexpr std::size_t kLoopBlockSize = 19;
// The fixed part of the block; its last three bytes (loop count, terminator) are not examined.
constexpr std::array<std::uint8_t, 16> kLoopBlockStart = {
    0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 0x03, 0x01};

[[noreturn]] void ThrowFileError(const std::string& what,
                                 std::error_code error = {errno, std::generic_category()}) {
    throw std::system_error(error, what);
}

// Owns a file descriptor and closes it on every path.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Reads up to size bytes at offset; fewer only at the end of the file. Throws on a read error.
std::size_t ReadAt(int fd, std::uint8_t* into, std::size_t size, off_t offset,
                   const std::string& path) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, into + got, size - got, offset + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ThrowFileError("reading " + path);
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

void WriteAll(int fd, const std::uint8_t* bytes, std::size_t size, const std::string& path) {
    if (const std::error_code error = ::WriteAll(fd, bytes, size))
        ThrowFileError("writing " + path, error);
}

LoopRemoval ClassifySignature(const std::uint8_t* head, std::size_t got) {
    static const char kGif89a[] = "GIF89a";
    static const char kGif87a[] = "GIF87a";
    if (got >= 6 && std::memcmp(head, kGif89a, 6) == 0) return LoopRemoval::kRemoved;
    if (got >= 6 && std::memcmp(head, kGif87a, 6) == 0) return LoopRemoval::kGif87a;
    if (std::memcmp(head, kGif89a, std::min<std::size_t>(got, 6)) == 0) {
        return LoopRemoval::kEndsEarly;  // a cut-off signature (or an empty file)
    }
    return LoopRemoval::kNotGif;
}

// Where the loop block must stand: right behind the global colour table, if there is one.
std::size_t LoopBlockOffset(const std::uint8_t* screen) {
    const std::uint8_t packed = screen[10];
    if ((packed & 0x80) == 0) return kScreenEnd;
    return kScreenEnd + 3 * (std::size_t{2} << (packed & 0x07));
}

// Finds the loop block among the extensions that run from offset at up to the first image
// (or the trailer); each is skipped by its sub-blocks' sizes. The block's offset, or
// nullopt when there is none; kEndsEarly when the file stops inside an extension.
std::variant<std::optional<std::size_t>, LoopRemoval> SearchLeadingExtensions(
    int fd, std::size_t at, const std::string& path) {
    constexpr std::uint8_t kExtension = 0x21;
    for (;;) {
        std::array<std::uint8_t, kLoopBlockSize> block{};
        const std::size_t got =
            ReadAt(fd, block.data(), block.size(), static_cast<off_t>(at), path);
        if (got == 0) return LoopRemoval::kEndsEarly;
        if (block[0] != kExtension) return std::nullopt;
        if (got == kLoopBlockSize &&
            std::memcmp(block.data(), kLoopBlockStart.data(), kLoopBlockStart.size()) == 0 &&
            block[kLoopBlockSize - 1] == 0)
            return at;
        if (got < 3) return LoopRemoval::kEndsEarly;
        at += 2;  // the introducer and the label; then sub-blocks up to an empty one
        for (std::uint8_t size = 1; size != 0; at += 1 + size) {
            if (ReadAt(fd, &size, 1, static_cast<off_t>(at), path) != 1)
                return LoopRemoval::kEndsEarly;
        }
    }
}

// The spare way of CopyTail: one read into one buffer of the tail's size, one write.
std::size_t CopyThroughBuffer(int in, off_t from, int out, std::size_t length,
                              const std::string& path) {
    const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[length]);
    const std::size_t got = ReadAt(in, buffer.get(), length, from, path);
    WriteAll(out, buffer.get(), got, path);
    return got;
}

// Appends length bytes of in, from offset from, to out; returns how many there were (fewer
// only when in ends early). The kernel copies them without passing through this process,
// where the file system allows; otherwise they go through one buffer.
std::size_t CopyTail(int in, off_t from, int out, std::size_t length, const std::string& path) {
    std::size_t copied = 0;
    loff_t offset = from;
    while (copied < length) {
        const ssize_t n = ::copy_file_range(in, &offset, out, nullptr, length - copied, 0);
        if (n > 0) {
            copied += static_cast<std::size_t>(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            const bool unsupported =
                errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL;
            if (copied == 0 && unsupported) return CopyThroughBuffer(in, from, out, length, path);
            ThrowFileError("copying " + path);
        }
    }
    return copied;
}

// Writes the file less the 19 bytes at p to a new file beside target, and renames that over
// target, so target is either the old file or the whole new one, with target's permissions.
// False, with nothing changed, when the file turns out shorter than it was.
bool ReplaceWithoutBlock(const std::string& target, int in, const struct stat& status,
                         std::size_t p) {
    std::vector<std::uint8_t> before(p);
    if (ReadAt(in, before.data(), p, 0, target) != p) return false;
    const std::size_t after = static_cast<std::size_t>(status.st_size) - p - kLoopBlockSize;

    // The new file takes the mode of the file as it was opened, not of whatever the name
    // may point to by now.
    ReplacingFile out(target, status.st_mode & 07777);
    if (!out.Created()) ThrowFileError("creating a temporary file beside " + target, out.Error());
    // Only the superuser may give a file away; anyone else already owns what they write.
    [[maybe_unused]] const int owned = ::fchown(out.Descriptor(), status.st_uid, status.st_gid);
    WriteAll(out.Descriptor(), before.data(), before.size(), target);
    const off_t from = static_cast<off_t>(p + kLoopBlockSize);
    if (CopyTail(in, from, out.Descriptor(), after, target) != after) return false;
    if (const std::error_code renamed = out.Commit())
        ThrowFileError("replacing " + target, renamed);
    return true;
}

}  // namespace

LoopRemoval RemoveLoopBlock(const std::string& path, std::error_code* openError,
                            LoopBlockSearch search) {
    auto cannotOpen = [&](int error) {
        if (openError) *openError = std::error_code(error, std::generic_category());
        return LoopRemoval::kCannotOpen;
    };
    // A symbolic link stays a link and the file it names gets the new content: the
    // replacing file follows the link itself.
    const std::string& target = path;

    // O_NONBLOCK: opening a FIFO or device must not wait; only regular files go on.
    Descriptor file(::open(target.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) return cannotOpen(errno);
    // Not shared: a file someone else holds locked is left alone.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) return cannotOpen(errno);
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) return cannotOpen(errno);
    // A pipe, socket or device opened without waiting is no GIF file to change.
    if (!S_ISREG(status.st_mode)) return LoopRemoval::kNotGif;

    std::array<std::uint8_t, kScreenEnd> head{};
    const std::size_t headGot = ReadAt(file.get(), head.data(), head.size(), 0, target);
    const LoopRemoval signature = ClassifySignature(head.data(), headGot);
    if (signature != LoopRemoval::kRemoved) return signature;
    if (headGot < kScreenEnd) return LoopRemoval::kEndsEarly;

    std::size_t p = LoopBlockOffset(head.data());
    if (search == LoopBlockSearch::kLeadingExtensions) {
        const auto found = SearchLeadingExtensions(file.get(), p, target);
        if (const auto* outcome = std::get_if<LoopRemoval>(&found)) return *outcome;
        const auto& offset = std::get<std::optional<std::size_t>>(found);
        if (!offset) return LoopRemoval::kNoLoopBlock;
        p = *offset;
    }
    std::array<std::uint8_t, kLoopBlockSize> block{};
    const std::size_t blockGot =
        ReadAt(file.get(), block.data(), block.size(), static_cast<off_t>(p), target);
    const std::size_t compared = std::min(blockGot, kLoopBlockStart.size());
    if (std::memcmp(block.data(), kLoopBlockStart.data(), compared) != 0) {
        return LoopRemoval::kNoLoopBlock;
    }
    if (blockGot < kLoopBlockSize) return LoopRemoval::kEndsEarly;

    if (static_cast<std::size_t>(status.st_size) < p + kLoopBlockSize) {
        return LoopRemoval::kEndsEarly;
    }
    if (!ReplaceWithoutBlock(target, file.get(), status, p)) {
        return LoopRemoval::kEndsEarly;  // shrank while we read; left as it is
    }
    return LoopRemoval::kRemoved;
}

namespace {

// Where the loop block stands in the open GIF89a file fd; nullopt when it has none there.
std::optional<std::size_t> LoopBlockAt(int fd, const std::string& name) {
    std::array<std::uint8_t, kScreenEnd> head{};
    if (ReadAt(fd, head.data(), head.size(), 0, name) < kScreenEnd ||
        ClassifySignature(head.data(), kScreenEnd) != LoopRemoval::kRemoved)
        return std::nullopt;
    const std::size_t p = LoopBlockOffset(head.data());
    std::array<std::uint8_t, kLoopBlockSize> block{};
    if (ReadAt(fd, block.data(), block.size(), static_cast<off_t>(p), name) != kLoopBlockSize ||
        std::memcmp(block.data(), kLoopBlockStart.data(), kLoopBlockStart.size()) != 0)
        return std::nullopt;
    return p;
}

}  // namespace

bool SetLoopCount(const std::string& path, std::uint16_t count) {
    Descriptor file(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) ThrowFileError("opening " + path);
    return SetLoopCount(file.get(), count);
}

bool SetLoopCount(int fd, std::uint16_t count) {
    const std::optional<std::size_t> p = LoopBlockAt(fd, "the animation");
    if (!p) return false;
    // The count is little-endian, right behind the fixed part of the block.
    const std::array<std::uint8_t, 2> bytes = {static_cast<std::uint8_t>(count & 0xFF),
                                               static_cast<std::uint8_t>(count >> 8)};
    const off_t at = static_cast<off_t>(*p + kLoopBlockStart.size());
    if (::pwrite(fd, bytes.data(), bytes.size(), at) != 2) ThrowFileError("writing the animation");
    return true;
}

bool CutLoopBlock(int fd) {
    const std::optional<std::size_t> p = LoopBlockAt(fd, "the animation");
    if (!p) return false;
    struct stat status {};
    if (::fstat(fd, &status) != 0) ThrowFileError("reading the animation");
    // Moved up piece by piece from the front: each piece lands before where it was read.
    std::vector<std::uint8_t> piece(std::size_t{1} << 20);
    off_t from = static_cast<off_t>(*p + kLoopBlockSize);
    while (from < status.st_size) {
        const std::size_t got = ReadAt(fd, piece.data(), piece.size(), from, "the animation");
        if (got == 0) break;
        const off_t to = from - static_cast<off_t>(kLoopBlockSize);
        if (::pwrite(fd, piece.data(), got, to) != static_cast<ssize_t>(got))
            ThrowFileError("writing the animation");
        from += static_cast<off_t>(got);
    }
    if (::ftruncate(fd, status.st_size - static_cast<off_t>(kLoopBlockSize)) != 0)
        ThrowFileError("writing the animation");
    return true;
}

}  // namespace output
