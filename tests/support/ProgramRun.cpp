// Running a program in a child process, stopped by a signal when a condition on it holds.
#include "tests/support/ProgramRun.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace test {

namespace fs = std::filesystem;

// Reads the descriptor links under /proc. Files in sub-folders count too, and a file open on two
// descriptors is listed twice.
std::vector<OpenFile> OpenFilesIn(pid_t pid, const fs::path& folder) {
    std::vector<OpenFile> files;
    // The links hold resolved paths, so the folder is resolved as well. The closing slash keeps
    // /tmp/a from matching /tmp/ab/x.
    const std::string prefix = fs::weakly_canonical(folder).string() + "/";
    std::error_code error;
    for (const auto& entry :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code gone;
        const std::string name = fs::read_symlink(entry.path(), gone).string();
        if (gone || !name.starts_with(prefix)) continue;
        struct stat status {};
        // Asks through the descriptor's link, which still reaches a deleted or unnamed file that
        // has no path of its own.
        if (::stat(entry.path().c_str(), &status) != 0) continue;
        files.push_back({name, static_cast<std::uintmax_t>(status.st_size)});
    }
    return files;
}

ProgramEnd Run(const ProgramRun& run) {
    std::vector<std::string> words = run.args;
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // Files rather than pipes: the child can write on without waiting for a reader, as its output
    // is read only after it ends.
    std::FILE* err = std::tmpfile();
    std::FILE* out = std::tmpfile();
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(::fileno(err), STDERR_FILENO);
        if (run.standardOutput.empty())
            ::dup2(::fileno(out), STDOUT_FILENO);
        else
            ::dup2(::open(run.standardOutput.c_str(), O_WRONLY | O_CLOEXEC), STDOUT_FILENO);
        if (run.fileSizeLimit) {
            ::signal(SIGXFSZ, SIG_DFL);
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            // Only the soft limit changes; the hard one stays as read.
            limit.rlim_cur = *run.fileSizeLimit;
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        for (const auto& [resource, value] : run.limits) {
            const rlimit limit{value, value};
            ::setrlimit(resource, &limit);
        }
        const int in =
            ::open(run.standardInput.empty() ? "/dev/null" : run.standardInput.c_str(), O_RDONLY);
        ::dup2(in, STDIN_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ProgramEnd end;
    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    // Goes on while the child runs (0) or has just stopped; an exit, a death by signal or a
    // failing waitpid ends it.
    for (pid_t changed; (changed = ::waitpid(child, &status, WNOHANG | WUNTRACED)) == 0 ||
                        (changed == child && WIFSTOPPED(status));) {
        const bool selfStopped = changed == child;
        const auto spent = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - start);
        const bool due = selfStopped || (run.after && spent.count() >= *run.after) ||
                         (run.when && run.when(child));
        if (run.signal != 0 && !end.stopped && due) {
            ::kill(child, run.signal);
            end.stopped = true;
        }
        // Comes after the signal above, which is then already pending when the child wakes. It is
        // sent even when run.signal is 0, since a child left stopped would keep this loop going.
        if (selfStopped) ::kill(child, SIGCONT);
        std::this_thread::sleep_for(std::chrono::microseconds(end.stopped ? 1000 : 200));
    }
    if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
    if (WIFEXITED(status)) end.exitCode = WEXITSTATUS(status);
    // The child's descriptors share their file offset with these streams, so each is rewound
    // before reading. With standardOutput set, the child's output went to that file and end.out
    // stays empty.
    for (const auto& [file, text] : {std::pair{err, &end.err}, std::pair{out, &end.out}}) {
        std::rewind(file);
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            text->append(buffer, n);
        std::fclose(file);
    }
    return end;
}

namespace {

std::optional<std::string> Getenv(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void Restore(const char* name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

}  // namespace

// Changes this process's own environment, which execv hands on to the children. The option is
// appended to keep existing ones: detect_leaks=0 becomes detect_leaks=0:verify_asan_link_order=0.
ScopedPreload::ScopedPreload(const std::string& libraries)
    : oldPreload_(Getenv("LD_PRELOAD")), oldAsan_(Getenv("ASAN_OPTIONS")) {
    ::setenv("LD_PRELOAD", libraries.c_str(), 1);
    ::setenv("ASAN_OPTIONS", (oldAsan_.value_or("") + ":verify_asan_link_order=0").c_str(), 1);
}

ScopedPreload::~ScopedPreload() {
    Restore("LD_PRELOAD", oldPreload_);
    Restore("ASAN_OPTIONS", oldAsan_);
}

}  // namespace test
