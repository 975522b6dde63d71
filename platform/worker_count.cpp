// How many workers the programs spread their picture work over: one count, found once.
#include "platform/worker_count.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr char kCgroupRoot[] = "/sys/fs/cgroup";
// Where a version 1 hierarchy with the cpu controller is usually mounted.
constexpr const char* kCpuHierarchies[] = {"cpu,cpuacct", "cpu"};

// Zero can stand for "not found" because no count ever stored is below kMinWorkers, which is 1:
// SetWorkerCount clamps, and WorkerCount stores only a parsed or clamped value.
std::atomic<int> chosen{0};  // 0: not found yet

// The number must fill the whole text: "", "max", "12a" and " 12" give none. A minus sign is
// accepted, so a quota of -1 comes through as a value and is turned down later by QuotaCores.
std::optional<long long> Whole(std::string_view text) {
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || at != end) return std::nullopt;
    return value;
}

// A file that cannot be opened reads as "", which the callers' parsing turns into no quota. The
// trailing newline has to go, as Whole refuses anything after the digits.
std::string Contents(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// The cgroup paths of this process from /proc/self/cgroup: the version 2 one ("0::/a/b")
// and the version 1 one of the cpu controller ("4:cpu,cpuacct:/a/b").
struct CgroupPaths {
    std::optional<std::string> unified, cpu;
};

CgroupPaths OwnCgroups() {
    CgroupPaths paths;
    std::ifstream in("/proc/self/cgroup");
    for (std::string line; std::getline(in, line);) {
        const std::size_t first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        // Only the first two colons split the line, so a path may hold colons itself. In
        // "4:cpu,cpuacct:/a/b" they are at 1 and 13, which leaves "cpu,cpuacct" and "/a/b".
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (line.compare(0, first, "0") == 0 && controllers.empty()) paths.unified = path;
        // Names are compared whole, one by one, so that "cpuset" or "cpuacct" alone is not taken
        // for "cpu".
        std::stringstream names(controllers);
        for (std::string name; std::getline(names, name, ',');)
            if (name == "cpu") paths.cpu = path;
    }
    return paths;
}

// The least quota of folder and each folder above it up to top, by quotaOf; a folder that is
// not there (a container shows its own cgroup as the root) is passed over.
std::optional<int> LeastQuota(const fs::path& top, const std::string& path,
                              std::optional<int> (*quotaOf)(const fs::path& folder)) {
    std::optional<int> least;
    // The leading slash must go: joining an absolute path to top would discard top.
    fs::path relative = fs::path(path).relative_path();
    for (;;) {
        const fs::path folder = top / relative;
        std::error_code ec;
        if (fs::is_directory(folder, ec)) {
            if (const std::optional<int> cores = quotaOf(folder))
                least = least ? std::min(*least, *cores) : *cores;
        }
        // Tested after the folder is read, so top itself counts too: "/a/b" visits a/b, then a,
        // then top.
        if (relative.empty()) return least;
        relative = relative.parent_path();
    }
}

std::optional<int> UnifiedQuota(const fs::path& folder) {
    return QuotaCores(Contents(folder / "cpu.max"));
}

std::optional<int> CpuControllerQuota(const fs::path& folder) {
    const std::optional<long long> quota = Whole(Contents(folder / "cpu.cfs_quota_us"));
    const std::optional<long long> period = Whole(Contents(folder / "cpu.cfs_period_us"));
    if (!quota || !period) return std::nullopt;
    return QuotaCores(*quota, *period);
}

std::optional<int> CgroupCores() {
    const CgroupPaths paths = OwnCgroups();
    std::optional<int> least;
    // On a system with both versions mounted, each may set a limit and the smaller one holds.
    const auto keep = [&](std::optional<int> cores) {
        if (cores) least = least ? std::min(*least, *cores) : *cores;
    };
    if (paths.unified) keep(LeastQuota(kCgroupRoot, *paths.unified, UnifiedQuota));
    if (paths.cpu) {
        for (const char* hierarchy : kCpuHierarchies) {
            std::error_code ec;
            const fs::path top = fs::path(kCgroupRoot) / hierarchy;
            if (!fs::is_directory(top, ec)) continue;
            keep(LeastQuota(top, *paths.cpu, CpuControllerQuota));
            // "cpu" is tried only when "cpu,cpuacct" is not a directory.
            break;
        }
    }
    return least;
}

// The processors in this process's affinity mask, in a set as large as the system may need.
int AffinityCount() {
    // The kernel answers EINVAL when the set is smaller than its own mask, so the size doubles
    // from 1024 up to 65536 processors. Another error, or running out of sizes, gives kMinWorkers.
    for (int cpus = 1024; cpus <= 1 << 16; cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) return kMinWorkers;
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        const bool got = sched_getaffinity(0, size, set) == 0;
        const int count = got ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (got) return count;
        if (errno != EINVAL) return kMinWorkers;
    }
    return kMinWorkers;
}

}  // namespace

std::optional<int> ParseWorkerCount(std::string_view text) {
    // Three characters are enough for 256. The digit test keeps out signs; "007" passes as 7,
    // while "000" falls to the range test below.
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != text.npos)
        return std::nullopt;
    const std::optional<long long> value = Whole(text);
    if (!value || *value < kMinWorkers || *value > kMaxWorkers) return std::nullopt;
    return static_cast<int>(*value);
}

std::optional<int> QuotaCores(long long quota, long long period) {
    if (quota <= 0 || period <= 0) return std::nullopt;
    // Rounding up keeps a share of a core from becoming 0: 50000 of 100000 gives 149999 / 100000 =
    // 1. The cap is applied before the cast, so the result fits an int.
    return static_cast<int>(std::min<long long>((quota + period - 1) / period, kMaxWorkers));
}

std::optional<int> QuotaCores(std::string_view cpuMax) {
    const std::size_t space = cpuMax.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const std::optional<long long> quota = Whole(cpuMax.substr(0, space));
    const std::optional<long long> period = Whole(cpuMax.substr(space + 1));
    if (!quota || !period) return std::nullopt;  // "max": no quota
    return QuotaCores(*quota, *period);
}

int MachineWorkers() {
    int count = AffinityCount();
    // A quota can only lower the count: 8 processors with a quota of 2 cores give 2, and 2
    // processors with a quota of 8 stay 2.
    if (const std::optional<int> quota = CgroupCores()) count = std::min(count, *quota);
    return std::clamp(count, kMinWorkers, kMaxWorkers);
}

std::optional<int> WorkersFromEnvironment(std::string& error) {
    const char* text = std::getenv(kWorkersVariable);
    if (text == nullptr) return std::nullopt;
    const std::optional<int> count = ParseWorkerCount(text);
    // error is written only here, so a caller that passes it empty can tell a bad value from an
    // unset variable.
    if (!count)
        error = std::string(kWorkersVariable) + " must be a count from " +
                std::to_string(kMinWorkers) + " to " + std::to_string(kMaxWorkers) + ", not '" +
                text + "'";
    return count;
}

void SetWorkerCount(int count) {
    chosen = std::clamp(count, kMinWorkers, kMaxWorkers);
}

int WorkerCount() {
    if (const int count = chosen.load(); count != 0) return count;
    std::string ignored;  // a window has nowhere to say it: the machine's count stands
    const int count = WorkersFromEnvironment(ignored).value_or(MachineWorkers());
    int none = 0;
    // Stores only while chosen is still 0, so a count set meanwhile by SetWorkerCount or by
    // another thread's first call stands. Returning chosen instead of count gives this caller that
    // same number.
    chosen.compare_exchange_strong(none, count);
    return chosen;
}
