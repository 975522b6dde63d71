// Times RestoreDefaults on a 10,000-record RegInit.dat in a private temporary store.
//   bench_restore_defaults [records] [runs]
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lumireset/registry/RegistryAccess.h"
#include "lumireset/registry/restore_defaults.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// records spread over 100 keys, alternating text and number values.
std::string DefaultsFile(int records) {
    // A record is 787 bytes: the type in byte 0, the key at 4, the name at 265 and the data at
    // 526. The three text fields are 261 bytes each, as 526 + 261 = 787.
    std::string file;
    file.reserve(787u * records);
    for (int i = 0; i < records; ++i) {
        // Starting from zeros leaves every field zero-padded. Each replace below swaps equal
        // lengths, so the record keeps its size and the next one starts in the right place.
        std::string record(787, '\0');
        record[0] = i % 2 ? 4 : 1;
        // With 10,000 records each key gets 100 values. The key number is odd exactly when i is,
        // so a key holds only numbers or only text.
        const std::string key =
            "SOFTWARE\\Veltro Corporation\\Lumicrate\\4.1\\Bench" + std::to_string(i % 100);
        const std::string name = "Value" + std::to_string(i);
        // The length 4 is given because the literal contains zero bytes; without it the string
        // would end after the first byte.
        const std::string data = i % 2 ? std::string("\x10\0\0\0", 4) : "/opt/lumicrate/data";
        record.replace(4, key.size(), key);
        record.replace(265, name.size(), name);
        record.replace(526, data.size(), data);
        file += record;
    }
    return file;
}

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Takes a copy, as it sorts. The list must not be empty, which main ensures by refusing runs <= 0;
// with an even count the upper middle is taken, so 4 runs give the third smallest.
double Median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int records = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    // atoi returns 0 for text that is no number, so that ends here too.
    if (records <= 0 || runs <= 0) {
        std::fprintf(stderr, "usage: bench_restore_defaults [records] [runs]\n");
        return 2;
    }
    std::string folder = (fs::temp_directory_path() / "restore-defaults-XXXXXX").string();
    // mkdtemp replaces the X's in place, so from here on folder holds the name of the directory
    // really created.
    if (!mkdtemp(folder.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    setenv("LUMICRATE_REGISTRY_DIR", (fs::path(folder) / "registry").c_str(), 1);
    const std::string file = (fs::path(folder) / "RegInit.dat").string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before RestoreDefaults reads it.
    std::ofstream(file, std::ios::binary) << DefaultsFile(records);

    std::vector<double> fresh, overwrite;
    for (int run = 0; run < runs; ++run) {
        // Emptying the store makes the first call of each run create every value and the second
        // overwrite them all. On the first run there may be nothing to remove, which is no error.
        fs::remove_all(fs::path(folder) / "registry");
        auto start = Clock::now();
        const bool ok = RestoreDefaults(file);
        fresh.push_back(Seconds(start));
        start = Clock::now();
        const bool again = RestoreDefaults(file);
        overwrite.push_back(Seconds(start));
        if (!ok || !again) {
            std::fprintf(stderr, "RestoreDefaults failed\n");
            return 1;
        }
    }
    // The same writes one call at a time, each its own transaction, for comparison.
    const int single = std::min(records, 200);
    // The access object is made anew for each value, so its construction is part of the time per
    // call. At least one call is made, since records is positive, so the division below is sound.
    auto start = Clock::now();
    for (int i = 0; i < single; ++i)
        CRegistryAccess(MachineAbsolute, "SOFTWARE\\Bench\\Single")
            .SetString("Value" + std::to_string(i), "/opt/lumicrate/data");
    const double perCall = Seconds(start) / single;

    std::printf("RestoreDefaults, %d records (%zu bytes), median of %d runs:\n", records,
                static_cast<std::size_t>(records) * 787, runs);
    std::printf("  into an empty store:     %8.1f ms  (%.1f us per record)\n", Median(fresh) * 1e3,
                Median(fresh) * 1e6 / records);
    std::printf("  overwriting every value: %8.1f ms  (%.1f us per record)\n",
                Median(overwrite) * 1e3, Median(overwrite) * 1e6 / records);
    std::printf("  one call per transaction: %7.2f ms per value (%d calls)\n", perCall * 1e3,
                single);
    fs::remove_all(folder);
    return 0;
}
