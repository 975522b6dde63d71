// A progress line on standard error for gifloom-cli's long commands.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <ostream>
#include <string>

namespace cli {

// "making: 7/13 pages" on one line, rewritten in place. Only when err is the process's
// standard error and that is a terminal: a log or a pipe gets no carriage returns.
class ProgressLine {
public:
    explicit ProgressLine(std::ostream& err)
        : err_(err), enabled_(&err == &std::cerr && ::isatty(STDERR_FILENO) == 1) {}
    ~ProgressLine() { End(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void Show(const char* doing, std::size_t done, std::size_t total, const char* things) {
        if (!enabled_) return;
        std::string text = std::string(doing) + ": " + std::to_string(done) + "/" +
                           std::to_string(total) + " " + things;
        const std::size_t length = text.size();
        text.resize(std::max(length, width_), ' ');  // blanks over a longer text before
        width_ = length;
        err_ << '\r' << text << std::flush;
        open_ = true;
    }
    // Ends the line, so that a message that follows stands on a line of its own.
    void End() {
        if (open_) err_ << "\n" << std::flush;
        open_ = false;
        width_ = 0;
    }

private:
    std::ostream& err_;
    bool enabled_;
    bool open_ = false;
    std::size_t width_ = 0;
};

}  // namespace cli
