// The run's worker count: the option's and the variable's text, a cgroup's quota, and the
// processors of the affinity.
#include "platform/worker_count.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <optional>
#include <string>

#include "tests/support/TempFolder.h"

namespace {

// The whole text must be a decimal number: a space on either side, a sign, a hex prefix or a
// fraction gives nothing rather than the part that parses. 256 and 257 pin the upper bound, and
// the twenty-digit case overflows to nothing instead of wrapping into range.
TEST(WorkerCount, TextIsACountInRangeOrNothing) {
    const struct {
        const char* text;
        std::optional<int> count;
    } cases[] = {{"1", 1},
                 {"3", 3},
                 {"256", 256},
                 {"0", std::nullopt},
                 {"257", std::nullopt},
                 {"-2", std::nullopt},
                 {"", std::nullopt},
                 {" 4", std::nullopt},
                 {"4 ", std::nullopt},
                 {"0x10", std::nullopt},
                 {"2.5", std::nullopt},
                 {"99999999999999999999", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(ParseWorkerCount(c.text), c.count) << c.text;
}

// The text is a quota and then its period, so 150000 over 100000 is 1.5 cores and gives 2, while
// half a core still gives 1. "max", a missing period, a zero period and a negative quota all mean
// no limit.
TEST(WorkerCount, AQuotaAllowsItsCoresRoundedUp) {
    const struct {
        const char* cpuMax;
        std::optional<int> cores;
    } cases[] = {{"max 100000", std::nullopt}, {"200000 100000", 2},      {"150000 100000", 2},
                 {"50000 100000", 1},          {"", std::nullopt},        {"100000", std::nullopt},
                 {"-1 100000", std::nullopt},  {"800000 0", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(QuotaCores(c.cpuMax), c.cores) << c.cpuMax;
    EXPECT_EQ(QuotaCores(-1, 100000), std::nullopt) << "version 1: no quota";
    EXPECT_EQ(QuotaCores(300000, 100000), 3);
    // About 1.1 billion cores by division, so the result has to be capped before it is returned as
    // an int.
    EXPECT_EQ(QuotaCores(1LL << 40, 1000), kMaxWorkers);
}

TEST(WorkerCount, TheMachinesCountFollowsTheAffinity) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    // The first processor already allowed is taken, since processor 0 may be outside the affinity
    // and setting it could then fail.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    // Kept for checking after the affinity is restored, so later tests in this process are not
    // left on one processor.
    const int onOne = MachineWorkers();
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(onOne, 1);
    EXPECT_LE(MachineWorkers(), CPU_COUNT(&all));
}

TEST(WorkerCount, TheVariableGivesTheCountOrSaysWhatIsWrong) {
    std::string error;
    {
        const test::ScopedEnv variable(kWorkersVariable, "5");
        EXPECT_EQ(WorkersFromEnvironment(error), 5);
        EXPECT_EQ(error, "");
    }
    {
        const test::ScopedEnv variable(kWorkersVariable, "lots");
        EXPECT_EQ(WorkersFromEnvironment(error), std::nullopt);
        EXPECT_EQ(error, "GIFLOOM_THREADS must be a count from 1 to 256, not 'lots'");
    }
}

}  // namespace
