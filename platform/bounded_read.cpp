// Reading outside input at a cost fixed in advance, whatever it holds or however long it goes on.
#include "platform/bounded_read.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/RegularFile.h"

namespace {

constexpr std::size_t kChunkBytes = 1 << 16;

// One read of up to count bytes: its count, 0 at the end, -1 on failure (errno set).
ssize_t ReadSome(int fd, char* into, std::size_t count) {
    for (;;) {
        const ssize_t n = ::read(fd, into, count);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, -1) < 0 && errno != EINTR) return -1;
    }
}

}  // namespace

ReadEnd ReadChunks(int fd, std::size_t maxBytes,
                   const std::function<bool(std::string_view)>& take) {
    char chunk[kChunkBytes];
    std::size_t total = 0;
    for (;;) {
        const ssize_t n = ReadSome(fd, chunk, sizeof chunk);
        if (n < 0) return ReadEnd::kFailed;
        if (n == 0) return ReadEnd::kWhole;
        const std::size_t got = static_cast<std::size_t>(n);
        if (got > maxBytes - total) return ReadEnd::kTooLong;
        total += got;
        if (!take(std::string_view(chunk, got))) return ReadEnd::kStopped;
    }
}

std::string WhyUnreadable(const RegularFile& file) {
    if (file.IsOpen()) return "";
    if (file.IsFolder()) return "a folder";
    if (file.IsOtherKind()) return "not a regular file";
    return std::strerror(file.Error());
}

BoundedInput::int_type BoundedInput::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (tooLong_ || failed_) return traits_type::eof();
    // One byte more than is left tells a file that ends at the bound from one that goes on.
    const std::size_t want = left_ < sizeof buffer_ ? left_ + 1 : sizeof buffer_;
    const ssize_t n = ReadSome(fd_, buffer_, want);
    if (n < 0) failed_ = true;
    if (n <= 0) return traits_type::eof();
    std::size_t got = static_cast<std::size_t>(n);
    if (got > left_) {
        tooLong_ = true;
        got = left_;
        if (got == 0) return traits_type::eof();
    }
    left_ -= got;
    setg(buffer_, buffer_, buffer_ + got);
    return traits_type::to_int_type(*gptr());
}
