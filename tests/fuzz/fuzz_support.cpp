// A private scratch folder for the fuzz targets that read files, not buffers.
#include "tests/fuzz/fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace fuzz {

const std::string& ScratchFolder() {
    // Never freed: the exit handler that removes the folder runs after static destructors.
    static const std::string* const folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        auto* pattern =
            new std::string(std::string(tmp && *tmp ? tmp : "/tmp") + "/gifloom-fuzz-XXXXXX");
        if (!mkdtemp(pattern->data())) std::abort();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(ScratchFolder(), ignored);
        });
        return pattern;
    }();
    return *folder;
}

std::string WriteScratchFile(const std::string& name, const std::uint8_t* data, std::size_t size) {
    const std::string path = ScratchFolder() + "/" + name;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) std::abort();
    for (std::size_t done = 0; done < size;) {
        const ssize_t wrote = write(fd, data + done, size - done);
        if (wrote <= 0) std::abort();
        done += static_cast<std::size_t>(wrote);
    }
    close(fd);
    return path;
}

}  // namespace fuzz
