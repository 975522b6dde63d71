// Reading a file in order through a small buffer, for GIF walks and frame decoding.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace imaging {

// Keeps the file open for its own lifetime, so that a file replaced under its name
// meanwhile is still read whole. Reads past the end report false, never throw.
class GifFileReader {
public:
    // Throws ImagingError when path cannot be opened.
    explicit GifFileReader(const std::string& path);
    // Reads the file already open as descriptor (path names it in messages) through a
    // duplicate of its own: the file checked is the file read, whatever takes its name.
    GifFileReader(int descriptor, const std::string& path);
    ~GifFileReader();
    GifFileReader(const GifFileReader&) = delete;
    GifFileReader& operator=(const GifFileReader&) = delete;

    std::uint64_t Size() const { return size_; }
    // What tells the file read apart from any other that later takes its name.
    dev_t Device() const { return device_; }
    ino_t Inode() const { return inode_; }
    std::uint64_t Pos() const { return pos_; }
    void Seek(std::uint64_t pos);
    bool Has(std::uint64_t count) const { return count <= size_ - std::min(pos_, size_); }
    // The next byte; false at the end of the file.
    bool Next(std::uint8_t& byte) {
        if (pos_ < bufferStart_ || pos_ >= bufferEnd_) {
            if (!Fill()) return false;
        }
        byte = buffer_[pos_++ - bufferStart_];
        return true;
    }
    // Reads count bytes into out; false when the file ends first.
    bool Read(std::uint8_t* out, std::size_t count);
    void Skip(std::uint64_t count) { pos_ += count; }

private:
    bool Fill();
    // Takes fd over; throws ImagingError naming path when it is no open regular file.
    void Adopt(int fd, const std::string& path);

    int fd_ = -1;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    std::uint64_t size_ = 0;
    std::uint64_t pos_ = 0;
    std::uint64_t bufferStart_ = 0;
    std::uint64_t bufferEnd_ = 0;
    std::array<std::uint8_t, 64 * 1024> buffer_{};
};

}  // namespace imaging
