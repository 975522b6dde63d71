// Several files of one command at once, their output in the files' order.
#include "gifloom/cli/ordered_files.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gifloom/cli/commands.h"
#include "platform/worker_count.h"

namespace cli {
namespace {

// What the files in flight share: one lock over every file's text, so that a file's held
// text and what it writes once it is first both reach the real streams in order.
struct Relay {
    std::mutex lock;
    std::ostream* targets[2];
};

// One file's text for standard output (0) and standard error (1), in the order written,
// held until the file is the first unfinished one, then passed on as it comes.
struct FileText {
    explicit FileText(Relay& relay) : relay(relay) {}

    void Add(int stream, const char* text, std::size_t size) {
        const std::lock_guard held(relay.lock);
        if (live) {
            relay.targets[stream]->write(text, static_cast<std::streamsize>(size));
            return;
        }
        if (chunks.empty() || chunks.back().first != stream) chunks.emplace_back(stream, "");
        chunks.back().second.append(text, size);
    }
    void Flush(int stream) {
        const std::lock_guard held(relay.lock);
        if (live) relay.targets[stream]->flush();
    }
    // Called with relay.lock held.
    void GoLive() {
        for (const auto& [stream, text] : chunks) relay.targets[stream]->write(
            text.data(), static_cast<std::streamsize>(text.size()));
        for (std::ostream* target : relay.targets) target->flush();
        chunks.clear();
        live = true;
    }

    Relay& relay;
    bool live = false;
    std::vector<std::pair<int, std::string>> chunks;
};

class TextBuffer : public std::streambuf {
public:
    TextBuffer(FileText& text, int stream) : text_(text), stream_(stream) {}

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char one = traits_type::to_char_type(c);
        text_.Add(stream_, &one, 1);
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        text_.Add(stream_, s, static_cast<std::size_t>(n));
        return n;
    }
    int sync() override {
        text_.Flush(stream_);
        return 0;
    }

private:
    FileText& text_;
    int stream_;
};

// A file's stand-in for standard output or standard error.
class FileStream : public std::ostream {
public:
    FileStream(FileText& text, int stream, bool standardError)
        : std::ostream(nullptr), buffer_(text, stream), standardError_(standardError) {
        rdbuf(&buffer_);
    }
    bool StandsForStandardError() const { return standardError_; }

private:
    TextBuffer buffer_;
    bool standardError_;
};

// The run's workers, shared out among the files in flight while they are; the whole count
// again after.
class SharedWorkers {
public:
    explicit SharedWorkers(std::size_t files) : whole_(WorkerCount()) {
        SetWorkerCount(std::max(kMinWorkers, whole_ / static_cast<int>(files)));
    }
    ~SharedWorkers() { SetWorkerCount(whole_); }
    SharedWorkers(const SharedWorkers&) = delete;
    SharedWorkers& operator=(const SharedWorkers&) = delete;

private:
    int whole_;
};

}  // namespace

bool IsStandardError(const std::ostream& err) {
    if (&err == &std::cerr) return true;
    const auto* stream = dynamic_cast<const FileStream*>(&err);
    return stream != nullptr && stream->StandsForStandardError();
}

int RunInFilesOrder(std::size_t count, std::ostream& out, std::ostream& err,
                    const std::function<bool(std::size_t, std::ostream&, std::ostream&)>& work) {
    const std::size_t lanes =
        std::min({static_cast<std::size_t>(WorkerCount()), count, kFilesAtOnce});
    // Each file's own flag: the lanes never write the same one.
    std::vector<char> failed(count, 0);
    const auto exitStatus = [&] {
        return std::find(failed.begin(), failed.end(), 1) != failed.end() ? kExitFailure
                                                                          : kExitSuccess;
    };
    if (lanes <= 1) {
        for (std::size_t i = 0; i < count; ++i) failed[i] = !work(i, out, err);
        return exitStatus();
    }
    Relay relay{{}, {&out, &err}};
    const bool standardError = IsStandardError(err);
    std::vector<std::unique_ptr<FileText>> texts;
    for (std::size_t i = 0; i < count; ++i) texts.push_back(std::make_unique<FileText>(relay));
    texts[0]->live = true;

    // Under relay.lock: the next file to start, the first unfinished one, and which are done.
    std::size_t next = 0;
    std::size_t first = 0;
    std::vector<char> done(count, 0);
    std::condition_variable moved;
    std::exception_ptr failure;
    const auto lane = [&] {
        std::unique_lock held(relay.lock);
        for (;;) {
            // A file far ahead of the first unfinished one would only wait, holding its
            // pictures, for its turn to be shown.
            moved.wait(held, [&] { return next >= count || next < first + lanes; });
            if (next >= count) return;
            const std::size_t i = next++;
            held.unlock();
            try {
                FileStream fileOut(*texts[i], 0, false);
                FileStream fileErr(*texts[i], 1, standardError);
                failed[i] = !work(i, fileOut, fileErr);
            } catch (...) {
                const std::lock_guard again(relay.lock);
                if (!failure) failure = std::current_exception();
            }
            held.lock();
            done[i] = 1;
            while (first < count && done[first]) {
                texts[first].reset();
                if (++first < count) texts[first]->GoLive();
            }
            moved.notify_all();
        }
    };
    {
        const SharedWorkers shared(lanes);
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < lanes; ++i) threads.emplace_back(lane);
    }
    out.flush();
    err.flush();
    if (failure) std::rethrow_exception(failure);
    return exitStatus();
}

}  // namespace cli
