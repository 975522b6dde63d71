// A few threads that share the in-order coding of one page: its passes over the canvas and
// its trial codings run at once.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace imaging {

class CodingHelpers {
public:
    // threads: the threads a batch runs on, the calling one among them; 1 starts none.
    explicit CodingHelpers(int threads);
    ~CodingHelpers();
    CodingHelpers(const CodingHelpers&) = delete;
    CodingHelpers& operator=(const CodingHelpers&) = delete;

    // The threads a batch runs on.
    int Threads() const { return int(helpers_.size()) + 1; }

    // Runs task(0) .. task(count - 1), the calling thread taking its share, and returns when
    // all are done; the first failure (in task order) is rethrown then. Each task must be
    // independent of the others, so that what they give never depends on the threads.
    void Run(std::size_t count, const std::function<void(std::size_t)>& task);

private:
    void Help();
    // Takes tasks of the current batch until none is left (called with the lock held).
    void TakeTasks(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable work_;  // a batch begun, or stopping
    std::condition_variable done_;  // a batch's last task finished
    const std::function<void(std::size_t)>* task_ = nullptr;
    std::size_t count_ = 0, next_ = 0, finished_ = 0;
    std::size_t batch_ = 0;  // counts the batches begun, so that a helper joins each once
    std::vector<std::exception_ptr> errors_;
    bool stopping_ = false;
    std::vector<std::thread> helpers_;
};

}  // namespace imaging
