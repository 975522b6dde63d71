// Temporary folder and exclusive creation of numbered temporary files.
#include "platform/temp_names.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

// Builds temporary file names and reserves one by creating it. GetTempFileName starts from a
// number mixed from clock and process id and steps on while open with O_EXCL finds the name taken,
// so two programs cannot both reserve one name.
std::string NameFor(const std::string& folder, const std::string& prefix, unsigned number) {
    char digits[8];
    // The mask keeps the text to four digits at most: 0x1A2B3 gives "A2B3".
    std::snprintf(digits, sizeof digits, "%X", number & 0xFFFFu);
    std::string name = folder;
    if (name.empty() || name.back() != '/') name += '/';
    return name + prefix.substr(0, 3) + digits + ".tmp";
}

// Different programs and runs start at different numbers, so that they rarely meet.
unsigned StartingNumber() {
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    const unsigned mixed = static_cast<unsigned>(ticks) ^ (static_cast<unsigned>(getpid()) << 5);
    return (mixed & 0xFFFFu) ? (mixed & 0xFFFFu) : 1u;
}

}  // namespace

std::string GetTempPath() {
    const char* tmp = std::getenv("TMPDIR");
    std::string path = tmp && *tmp ? tmp : "/tmp/";
    if (path.back() != '/') path += '/';
    return path;
}

std::string GetTempFileName(const std::string& folder, const std::string& prefix, unsigned unique) {
    if (unique != 0) return NameFor(folder, prefix, unique);
    unsigned number = StartingNumber();
    for (unsigned tries = 0; tries < 0xFFFFu; ++tries) {
        const std::string name = NameFor(folder, prefix, number);
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
            return name;
        }
        // Any other error ends the search at once, with errno left for the caller.
        if (errno != EEXIST) return {};
        // FFFE goes to FFFF, and FFFF, whose remainder is 0, goes to 1.
        number = number % 0xFFFFu + 1;  // 1 .. FFFF, never 0
    }
    errno = EEXIST;
    return {};
}
