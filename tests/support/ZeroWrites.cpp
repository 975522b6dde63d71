// Writes that take nothing and report no error, as some file systems answer when full.
#include "tests/support/ZeroWrites.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace {

std::atomic<bool> g_armed{false};
std::atomic<int> g_answered{0};

}  // namespace

extern "C" ssize_t write(int fd, const void* bytes, size_t count) {
    if (g_armed && fd > 2 && count > 0) {
        if (g_answered.fetch_add(1) < 100) return 0;
        errno = EIO;
        return -1;
    }
    return syscall(SYS_write, fd, bytes, count);
}

namespace test {

ZeroWrites::ZeroWrites() {
    g_answered = 0;
    g_armed = true;
}

ZeroWrites::~ZeroWrites() {
    g_armed = false;
}

int ZeroWrites::Answered() const {
    return std::min(g_answered.load(), 101);
}

}  // namespace test
