// A picture read from standard input, copied into an unnamed file that then stands as it.
#include "gifloom/cli/standard_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include "platform/bounded_read.h"
#include "platform/write_all.h"

namespace cli {
namespace {

std::string Refusal(const std::string& why) {
    return "standard input: " + why;
}

// A file without a name in the temporary folder: it goes with the last descriptor, also when
// the program is killed.
int UnnamedFile() {
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = tmp && *tmp ? tmp : "/tmp";
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    // A file system without unnamed files: a name of our own, taken away at once.
    std::string pattern = folder + "/gifloom-cli-stdin-XXXXXX";
    const int named = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (named >= 0) ::unlink(pattern.c_str());
    return named;
}

std::string SizeText(std::uintmax_t bytes) {
    if (bytes % (1u << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
    if (bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// Standard input's bytes into a new file, which then becomes standard input.
void CopyInPlace(std::uintmax_t maxBytes) {
    const int fd = UnnamedFile();
    if (fd < 0)
        throw StandardInputRefused(Refusal("cannot be kept in the temporary folder: " +
                                           std::string(std::strerror(errno))));
    std::error_code written;
    const ReadEnd end =
        ReadChunks(STDIN_FILENO, static_cast<std::size_t>(maxBytes), [&](std::string_view chunk) {
            written = WriteAll(fd, chunk.data(), chunk.size());
            return !written;
        });
    const int readError = errno;
    std::string problem;
    if (end == ReadEnd::kTooLong)
        problem = "more than " + SizeText(maxBytes) +
                  ", the most a picture read from standard input may have; give it as a file";
    else if (end == ReadEnd::kFailed)
        problem = "cannot be read: " + std::string(std::strerror(readError));
    else if (written)
        problem = "cannot be kept in the temporary folder: " + written.message();
    else if (::lseek(fd, 0, SEEK_SET) != 0 || ::dup2(fd, STDIN_FILENO) < 0)
        problem = "cannot be kept: " + std::string(std::strerror(errno));
    ::close(fd);
    if (!problem.empty()) throw StandardInputRefused(Refusal(problem));
}

}  // namespace

void TakeStandardInput(std::vector<std::string>& files, bool alone, std::uintmax_t maxBytes) {
    if (std::find(files.begin(), files.end(), kStandardInputOperand) == files.end()) return;
    if (alone && files.size() > 1)
        throw StandardInputRefused(Refusal("- must be the only picture given"));
    struct stat status {};
    if (::fstat(STDIN_FILENO, &status) != 0) throw StandardInputRefused(Refusal("is closed"));
    if (::isatty(STDIN_FILENO) == 1)
        throw StandardInputRefused(Refusal("is a terminal; send a picture into it through a pipe"));
    // A regular file is read as any picture file, in its own bounds; a launcher's copy is one.
    if (!S_ISREG(status.st_mode)) CopyInPlace(maxBytes);
    std::replace(files.begin(), files.end(), std::string(kStandardInputOperand),
                 std::string(kStandardInputPath));
}

bool TakeStandardInputOrSay(const std::string& command, std::vector<std::string>& files,
                            std::ostream& err) {
    try {
        TakeStandardInput(files, false);
        return true;
    } catch (const StandardInputRefused& refused) {
        err << "gifloom-cli: " << command << ": " << refused.what() << "\n";
        return false;
    }
}

}  // namespace cli
