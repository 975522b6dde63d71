// Huge pages for the big buffers that decoding large pictures takes.
#include "platform/huge_pages.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

constexpr const char* kTunables = "GLIBC_TUNABLES";

bool HugePagesAvailable() {
    std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string line;
    return std::getline(mode, line) && line.find("[never]") == std::string::npos;
}

}  // namespace

void RestartWithHugePages(char** argv) {
    if (std::getenv(kTunables) != nullptr || !HugePagesAvailable()) return;
    // Set even when the restart fails, so that the program's children do not try again.
    setenv(kTunables, "glibc.malloc.hugetlb=1", 1);
    execv("/proc/self/exe", argv);
}
