// Writing every byte of a buffer to a descriptor.
#include "platform/write_all.h"

#include <unistd.h>

#include <cerrno>

// Moves the pointer and the remaining size on by what each write took: 10 bytes taken as 4 and
// then 6 end at 0. Size 0 succeeds without a write.
std::error_code WriteAll(int fd, const void* bytes, std::size_t size) {
    const auto* at = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t n = ::write(fd, at, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {errno, std::generic_category()};
        if (n == 0) return {EIO, std::generic_category()};
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}
