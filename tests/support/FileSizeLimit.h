// A full disk for one test: writes past a size fail as the file system would answer them.
#pragma once

#include <sys/resource.h>

namespace test {

// While it lives, a write that would make any file of this process longer than bytes fails
// with EFBIG ("File too large") instead of raising SIGXFSZ; files already longer are kept.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

}  // namespace test
