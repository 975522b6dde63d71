// A progress line on standard error for gifloom-cli's long commands.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <ostream>
#include <string>

#include "gifloom/cli/ordered_files.h"

namespace cli {

// "making: 7/13 pages, 54%, about 12 s left" on one line, rewritten in place. Only when err
// is the process's standard error and that is a terminal, and the user did not ask for
// quiet: a log or a pipe gets no carriage returns. A file's stand-in for standard error
// among several at once counts as it.
// A count that starts again for the same work is the work's next pass (the size search codes
// the pages several times): the line names the pass, and its time left is the pass's.
class ProgressLine {
public:
    explicit ProgressLine(std::ostream& err, bool wanted = true)
        : err_(err), enabled_(wanted && IsStandardError(err) && ::isatty(STDERR_FILENO) == 1) {}
    ~ProgressLine() { End(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void Show(const char* doing, std::size_t done, std::size_t total, const char* things) {
        if (!enabled_) return;
        const Clock::time_point now = Clock::now();
        if (doing_ != doing || done < done_) {
            pass_ = doing_ == doing ? pass_ + 1 : 1;
            doing_ = doing;
            started_ = now;
            drawn_ = {};
        }
        done_ = done;
        // A line redrawn more often than the eye reads it only costs the terminal's time.
        if (done < total && now - drawn_ < kRedrawEvery) return;
        drawn_ = now;
        std::string text = Text(doing_, pass_, done, total, things,
                                std::chrono::duration<double>(now - started_).count());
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

    // The line for done of total things after elapsed seconds of this pass of the work: the
    // share done, and once the pace can be told, the time left at that pace.
    static std::string Text(const std::string& doing, int pass, std::size_t done,
                            std::size_t total, const char* things, double elapsed) {
        std::string text = doing + (pass > 1 ? ", pass " + std::to_string(pass) : "") + ": " +
                           std::to_string(done) + "/" + std::to_string(total) + " " + things;
        if (total > 0) text += ", " + std::to_string(done * 100 / total) + "%";
        if (done > 0 && done < total && elapsed >= kSecondsBeforeEstimate)
            text += ", about " + Duration(elapsed * double(total - done) / double(done)) + " left";
        return text;
    }

    // "8 s", "2 min 05 s", "1 h 02 min": as precise as a guess of what is left deserves.
    static std::string Duration(double seconds) {
        const long whole = static_cast<long>(seconds + 0.5);
        char text[48];
        if (whole < 60)
            std::snprintf(text, sizeof text, "%ld s", whole);
        else if (whole < 3600)
            std::snprintf(text, sizeof text, "%ld min %02ld s", whole / 60, whole % 60);
        else
            std::snprintf(text, sizeof text, "%ld h %02ld min", whole / 3600, whole / 60 % 60);
        return text;
    }

private:
    using Clock = std::chrono::steady_clock;
    // The first pages' pace says little of the rest; and a short task needs no estimate.
    static constexpr double kSecondsBeforeEstimate = 0.5;
    static constexpr std::chrono::milliseconds kRedrawEvery{100};

    std::ostream& err_;
    bool enabled_;
    bool open_ = false;
    std::size_t width_ = 0;
    std::string doing_;
    int pass_ = 0;
    std::size_t done_ = 0;
    Clock::time_point started_;
    Clock::time_point drawn_;
};

}  // namespace cli
