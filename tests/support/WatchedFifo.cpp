// A named pipe that nobody writes to, watched so that a reader waiting on it cannot hang a test.
#include "tests/support/WatchedFifo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace test {

namespace {

// Long enough for any refusal under a loaded machine; a waiting reader costs this once.
constexpr std::chrono::seconds kGrace{3};
constexpr std::chrono::milliseconds kPoll{20};

}  // namespace

WatchedFifo::WatchedFifo(std::filesystem::path path) : path_(std::move(path)) {
    if (::mkfifo(path_.c_str(), 0644) != 0)
        throw std::runtime_error("cannot make the pipe " + path_.string());
    watch_ = std::thread([this] { Watch(); });
}

WatchedFifo::~WatchedFifo() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stop_.notify_all();
    watch_.join();
}

void WatchedFifo::Watch() {
    std::unique_lock lock(mutex_);
    if (stop_.wait_for(lock, kGrace, [this] { return stopping_; })) return;
    while (!stop_.wait_for(lock, kPoll, [this] { return stopping_; })) {
        // Succeeds only while someone has the pipe open for reading, as a waiting reader has.
        const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            waited_ = true;
            ::close(fd);
        }
    }
}

}  // namespace test
