// A few threads that share the in-order coding of one page.
#include "gifloom/imaging/gif/coding_helpers.h"

#include <system_error>

namespace imaging {

// Shares a batch's task indices among the calling thread and the helpers, with one mutex guarding
// the counters. Run publishes the batch and wakes the helpers, then every thread claims indices in
// TakeTasks until none is left. With threads at 4, three helpers start.
CodingHelpers::CodingHelpers(int threads) {
    for (int i = 1; i < threads; ++i) {
        try {
            helpers_.emplace_back([this] { Help(); });
        } catch (const std::system_error&) {
            break;  // fewer helpers code the same pages
        }
    }
}

CodingHelpers::~CodingHelpers() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& helper : helpers_) helper.join();
}

void CodingHelpers::Run(std::size_t count, const std::function<void(std::size_t)>& task) {
    if (count == 0) return;
    // Run inline, a throwing task ends the loop at once; in a shared batch the remaining tasks
    // still run.
    if (helpers_.empty() || count == 1) {
        for (std::size_t i = 0; i < count; ++i) task(i);
        return;
    }
    std::unique_lock lock(mutex_);
    task_ = &task;
    count_ = count;
    next_ = finished_ = 0;
    errors_.assign(count, nullptr);
    ++batch_;
    work_.notify_all();
    TakeTasks(lock);
    // With every index claimed, a helper may still be inside a task, using the caller's function.
    done_.wait(lock, [&] { return finished_ == count_; });
    task_ = nullptr;
    for (const std::exception_ptr& error : errors_)
        if (error) std::rethrow_exception(error);
}

void CodingHelpers::TakeTasks(std::unique_lock<std::mutex>& lock) {
    while (next_ < count_) {
        const std::size_t i = next_++;
        const std::function<void(std::size_t)>& task = *task_;
        lock.unlock();
        std::exception_ptr error;
        try {
            task(i);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        errors_[i] = error;
        if (++finished_ == count_) done_.notify_all();
    }
}

void CodingHelpers::Help() {
    std::size_t joined = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        // A helper that wakes late finds next_ equal to count_, takes nothing and waits again.
        work_.wait(lock, [&] { return stopping_ || batch_ != joined; });
        if (stopping_) return;
        joined = batch_;
        TakeTasks(lock);
    }
}

}  // namespace imaging
