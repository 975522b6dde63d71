// The names a terminating signal removes, and how the program then ends.
#include "platform/scratch_cleanup.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>
#include <filesystem>
#include <set>
#include <string>

#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

using test::NamesIn;

// Runs body in a child process and returns its wait status.
template <class Body>
int InChild(Body body) {
    const pid_t child = ::fork();
    if (child == 0) {
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

// Names registered and not unregistered go, whichever of the three signals comes; names
// unregistered stay, as do the names registered beyond the table's first size.
TEST(ScratchCleanup, ASignalRemovesRegisteredNamesAndEndsTheProgramAsItWould) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        test::TempFolder folder;
        for (int i = 0; i < 100; ++i) folder.Write(".gifloom-" + std::to_string(i), "half");
        folder.Write("kept", "not ours");
        const int status = InChild([&] {
            CleanUpOnSignals();
            for (int i = 0; i < 100; ++i) {
                const ScratchId id =
                    RegisterScratch((folder / (".gifloom-" + std::to_string(i))).string());
                if (i == 7) UnregisterScratch(id);
            }
            ::raise(signal);
        });
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(NamesIn(folder.path()), (std::set<std::string>{".gifloom-7", "kept"}));
    }
}

// Workers keep making files and taking them away, each step with the signals held, while a
// signal comes at a moment of its own: whatever moment that is, no file a worker made stays.
// A worker that began to hold the signals just after the handler looked must not make its
// file while the handler removes the others.
TEST(ScratchCleanup, ASignalWhileWorkersMakeAndRemoveFilesLeavesNone) {
    constexpr int kWorkers = 4;
    constexpr int kRounds = 150;
    int left = 0;
    for (int round = 0; round < kRounds && left == 0; ++round) {
        test::TempFolder folder;
        const pid_t child = ::fork();
        if (child == 0) {
            CleanUpOnSignals();
            std::vector<std::thread> workers;
            for (int w = 0; w < kWorkers; ++w) {
                workers.emplace_back([&, w] {
                    for (long n = 0;; ++n) {
                        const std::string name =
                            (folder / (".gifloom-" + std::to_string(w) + "-" + std::to_string(n)))
                                .string();
                        ScratchId id = 0;
                        {
                            const SignalsHeld held;
                            ::close(::open(name.c_str(), O_CREAT | O_WRONLY, 0600));
                            id = RegisterScratch(name);
                        }
                        const SignalsHeld held;
                        ::unlink(name.c_str());
                        UnregisterScratch(id);
                    }
                });
            }
            for (std::thread& worker : workers) worker.join();
            ::_exit(0);
        }
        // Once the workers have begun, at a moment that moves from round to round.
        while (NamesIn(folder.path()).empty()) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::microseconds(100 * (round % 20)));
        ::kill(child, SIGTERM);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        left = int(NamesIn(folder.path()).size());
    }
    EXPECT_EQ(left, 0) << "a file stayed after a signal";
}

// A file over the size limit fails to be written with EFBIG rather than ending the program.
TEST(ScratchCleanup, AWritePastTheFileSizeLimitFailsInsteadOfEndingTheProgram) {
    test::TempFolder folder;
    const fs::path file = folder / "big";
    const int status = InChild([&] {
        ::signal(SIGXFSZ, SIG_DFL);
        CleanUpOnSignals();
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 10;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT, 0600);
        const bool refused = ::write(fd, "more than ten bytes", 19) == 10 &&
                             ::write(fd, "x", 1) < 0 && errno == EFBIG;
        ::_exit(refused ? 0 : 1);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
