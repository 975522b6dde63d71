// Whether a JPEG's data runs on to its end marker, or the file was cut short.
#include "gifloom/imaging/jpeg/jpeg_end.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace imaging {
namespace {

constexpr std::uint8_t kMarker = 0xFF, kSoi = 0xD8, kEoi = 0xD9, kSos = 0xDA;
constexpr std::size_t kChunk = 1 << 16;

bool IsStandalone(std::uint8_t code) {
    return code == 0x01 || (code >= 0xD0 && code <= 0xD8);  // TEM, RSTn, SOI
}

// The walk, fed the file piece by piece.
class EndWalk {
public:
    // Takes the next bytes; true once the end marker is reached.
    bool Feed(const std::uint8_t* data, std::size_t size) {
        for (std::size_t i = 0; i < size;) {
            switch (state_) {
                case State::kSkip: {
                    const std::size_t n = std::min<std::size_t>(skip_, size - i);
                    skip_ -= n;
                    i += n;
                    if (skip_ == 0) state_ = afterSkip_;
                    break;
                }
                case State::kBetween:
                case State::kScan: {
                    // Between segments a decoder passes over stray bytes to the next marker;
                    // inside a scan only a marker ends the data.
                    const void* hit = std::memchr(data + i, kMarker, size - i);
                    if (!hit) return false;
                    i = std::size_t(static_cast<const std::uint8_t*>(hit) - data) + 1;
                    inScan_ = state_ == State::kScan;
                    state_ = State::kCode;
                    break;
                }
                case State::kCode: {
                    const std::uint8_t code = data[i++];
                    if (code == kMarker) break;  // fill bytes
                    if (inScan_ && (code == 0x00 || (code >= 0xD0 && code <= 0xD7))) {
                        state_ = State::kScan;  // a stuffed 0xFF or a restart: the scan goes on
                        break;
                    }
                    if (code == kEoi) return true;
                    if (IsStandalone(code)) {
                        state_ = State::kBetween;
                        break;
                    }
                    startsScan_ = code == kSos;
                    state_ = State::kLengthHigh;
                    break;
                }
                case State::kLengthHigh:
                    length_ = std::size_t(data[i++]) << 8;
                    state_ = State::kLengthLow;
                    break;
                case State::kLengthLow:
                    length_ |= data[i++];
                    skip_ = length_ >= 2 ? length_ - 2 : 0;
                    afterSkip_ = startsScan_ ? State::kScan : State::kBetween;
                    state_ = skip_ > 0 ? State::kSkip : afterSkip_;
                    break;
            }
        }
        return false;
    }

private:
    enum class State { kBetween, kCode, kLengthHigh, kLengthLow, kSkip, kScan };
    State state_ = State::kBetween;
    State afterSkip_ = State::kBetween;
    bool inScan_ = false;
    bool startsScan_ = false;
    std::size_t length_ = 0;
    std::size_t skip_ = 0;
};

// Reads up to size bytes at offset; fewer only at the end of the file or on an error.
std::size_t ReadAt(int fd, std::uint8_t* into, std::size_t size, off_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, into + done, size - done, offset + off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += std::size_t(n);
    }
    return done;
}

}  // namespace

bool JpegReachesItsEnd(int fd) {
    std::vector<std::uint8_t> chunk(kChunk);
    std::size_t got = ReadAt(fd, chunk.data(), chunk.size(), 0);
    if (got < 2 || chunk[0] != kMarker || chunk[1] != kSoi) return true;
    EndWalk walk;
    off_t offset = 0;
    std::size_t from = 2;
    while (got > from) {
        if (walk.Feed(chunk.data() + from, got - from)) return true;
        offset += off_t(got);
        from = 0;
        got = ReadAt(fd, chunk.data(), chunk.size(), offset);
    }
    return false;
}

}  // namespace imaging
