// The allocator that the programs link: big buffers on huge pages, and the setting read
// before main, with nothing restarted.
#include "platform/huge_pages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

bool KernelGivesHugePagesOnRequest() {
    std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string line;
    return std::getline(mode, line) && line.find("[never]") == std::string::npos;
}

// Kilobytes of the mapping that holds address which sit on huge pages, from smaps.
long HugeKilobytesAround(const void* address) {
    const auto at = reinterpret_cast<unsigned long>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        unsigned long from = 0, to = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> from >> dash >> to && dash == '-') {
            inside = from <= at && at < to;
        } else if (inside && line.rfind("AnonHugePages:", 0) == 0) {
            return std::stol(line.substr(std::strlen("AnonHugePages:")));
        }
    }
    return 0;
}

TEST(HugePages, AreAskedForInTheProgramItself) {
    ASSERT_NE(malloc_conf, nullptr);
    EXPECT_NE(std::string(malloc_conf).find("thp:always"), std::string::npos);
}

TEST(HugePages, BackABigDecodingBuffer) {
    if (!KernelGivesHugePagesOnRequest()) GTEST_SKIP() << "transparent huge pages are off";
    constexpr std::size_t kBytes = std::size_t{64} << 20;
    auto* buffer = static_cast<unsigned char*>(std::malloc(kBytes));
    ASSERT_NE(buffer, nullptr);
    std::memset(buffer, 1, kBytes);
    EXPECT_GT(HugeKilobytesAround(buffer + kBytes / 2), 0);
    std::free(buffer);
}

}  // namespace
