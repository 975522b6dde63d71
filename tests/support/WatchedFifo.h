// A named pipe that nobody writes to, watched so that a reader waiting on it cannot hang a test.
#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace test {

// Opening the pipe for reading in the ordinary way waits for a writer for ever. After a
// grace time the watch opens and closes the writing end again and again: a reader waiting
// in its open is let go (and reads an empty file), and Waited() tells that one did. Code
// that never waits on the pipe is not held up by the watch.
class WatchedFifo {
public:
    explicit WatchedFifo(std::filesystem::path path);
    ~WatchedFifo();
    WatchedFifo(const WatchedFifo&) = delete;
    WatchedFifo& operator=(const WatchedFifo&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string string() const { return path_.string(); }
    // True once a reader had waited on the pipe past the grace time.
    bool Waited() const { return waited_; }

private:
    void Watch();

    std::filesystem::path path_;
    std::atomic<bool> waited_{false};
    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    std::thread watch_;
};

}  // namespace test
