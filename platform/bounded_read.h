// Reading outside input at a cost fixed in advance, whatever it holds or however long it goes on.
#pragma once

#include <cstddef>
#include <functional>
#include <streambuf>
#include <string>
#include <string_view>

class RegularFile;

// How a bounded read ended.
enum class ReadEnd {
    kWhole,    // the input's end was reached within the bound
    kStopped,  // the taker asked for no more
    kTooLong,  // more bytes came than the bound allows
    kFailed,   // a read failed; errno tells why
};

// Reads fd from where it stands, handing each chunk to take until the input ends, take
// returns false, or more than maxBytes would have been handed (nothing past the bound is).
// A descriptor left non-blocking (a pipe) is waited on rather than spun on.
ReadEnd ReadChunks(int fd, std::size_t maxBytes,
                   const std::function<bool(std::string_view)>& take);

// Why a file opened as RegularFile cannot be read: "" when it is open, else "a folder",
// "not a regular file" (a pipe, socket or device: never waited on) or the system's reason.
std::string WhyUnreadable(const RegularFile& file);

// At most maxBytes of fd as a stream, for parsers that read a stream: past the bound the
// stream ends and TooLong() says why, so a parser's error can be told from a cut.
class BoundedInput : public std::streambuf {
public:
    BoundedInput(int fd, std::size_t maxBytes) : fd_(fd), left_(maxBytes) {}
    bool TooLong() const { return tooLong_; }
    bool Failed() const { return failed_; }

protected:
    int_type underflow() override;

private:
    int fd_;
    std::size_t left_;
    bool tooLong_ = false;
    bool failed_ = false;
    char buffer_[1 << 16];
};
