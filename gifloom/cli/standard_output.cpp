// make -o -: the GIF made in a private file, then copied to standard output.
#include "gifloom/cli/standard_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <system_error>
#include <vector>

#include "platform/stale_scratch.h"
#include "platform/write_all.h"

namespace cli {
namespace {

constexpr char kFolderPrefix[] = "gifloom-cli-";

}  // namespace

bool IsTerminal(const std::ostream& out) {
    return &out == &std::cout && ::isatty(STDOUT_FILENO) == 1;
}

StandardOutputFile::StandardOutputFile() {
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = tmp && *tmp ? tmp : "/tmp";
    // The folder's name carries our process id: one that kill -9 left is removed by the
    // next run, once its program is gone.
    RemoveStaleScratch(base, kFolderPrefix, true);
    std::string pattern = base + "/" + ScratchStem(kFolderPrefix) + "XXXXXX";
    // The folder and its entries in the signal table come as one step: a signal in between
    // would leave the folder behind.
    const SignalsHeld held;
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "cannot make a folder in " + base);
    folder_ = pattern;
    path_ = folder_ + "/standard-output.gif";
    folderId_ = RegisterScratch(folder_);
    // The folder is ours alone, so whatever bears this name in it is the GIF made.
    pathId_ = RegisterScratch(path_);
}

StandardOutputFile::~StandardOutputFile() {
    Remove();
}

void StandardOutputFile::Remove() {
    ::unlink(path_.c_str());
    ::rmdir(folder_.c_str());
    UnregisterScratch(pathId_);
    UnregisterScratch(folderId_);
    pathId_ = folderId_ = 0;
}

void StandardOutputFile::CopyTo(std::ostream& out) {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "standard output");
    // Gone from the folder at once: only the descriptor holds it now.
    Remove();
    // The program's own standard output is written through its descriptor, so that a
    // failure is told by its own reason (a full disk, a closed pipe), which a stream loses.
    const bool descriptor = &out == &std::cout;
    if (descriptor && !out.flush()) ::close(fd);
    if (descriptor && !out)
        throw std::system_error(EIO, std::generic_category(), "standard output");
    std::vector<char> buffer(1 << 16);
    int error = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n <= 0) break;
        if (descriptor) {
            if (const std::error_code failed =
                    WriteAll(STDOUT_FILENO, buffer.data(), std::size_t(n))) {
                error = failed.value();
                break;
            }
        } else if (!out.write(buffer.data(), n)) {
            break;
        }
    }
    ::close(fd);
    if (error != 0) throw std::system_error(error, std::generic_category(), "standard output");
    if (!out.flush()) throw std::system_error(EIO, std::generic_category(), "standard output");
}

}  // namespace cli
