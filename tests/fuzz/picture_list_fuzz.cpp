// Fuzz target: the names of a --from list, split as its bytes arrive and within its bounds.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "gifloom/cli/picture_lists.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The list is read by name, as a user's file is: a file in memory, named through /proc.
    static const int fd = ::memfd_create("list", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        return 0;
    std::vector<std::string> names;
    try {
        cli::AppendListedNames("/proc/self/fd/" + std::to_string(fd), names);
    } catch (const std::runtime_error&) {
        return 0;  // refused with a message, as make says it
    }
    for (const std::string& name : names)
        if (name.empty() || name.size() > cli::kMaxListedNameBytes) __builtin_trap();
    return 0;
}
