// Living within a limit on the address space (ulimit -v), which threads' stacks count against.
#include "platform/address_space.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/scratch_cleanup.h"

namespace {

// Set once before any thread starts; read by the handler.
rlim_t limitBytes = RLIM_INFINITY;
constexpr std::size_t kLineBytes = 256;
char text[kLineBytes];
std::size_t textLength = 0;
// A fault while space remains: a big allocation that failed, most likely, and a library
// that could not go on without it.
char guess[kLineBytes];
std::size_t guessLength = 0;

const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGTRAP};

// What the allocation that failed may have asked for, at most: a picture's buffer.
constexpr rlim_t kMargin = rlim_t{64} << 20;

// The process's size in bytes from /proc, with system calls alone; 0 when unknown.
unsigned long long VirtualBytes() {
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char buffer[64];
    const ssize_t got = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    unsigned long long pages = 0;
    for (ssize_t i = 0; i < got && buffer[i] >= '0' && buffer[i] <= '9'; ++i)
        pages = pages * 10 + static_cast<unsigned>(buffer[i] - '0');
    return pages * static_cast<unsigned long long>(::sysconf(_SC_PAGESIZE));
}

// Whether all but a margin of the space is used: a failure now is the limit's.
bool NearlyUsedUp() {
    const rlim_t margin = limitBytes / 4 > kMargin ? limitBytes / 4 : kMargin;
    return VirtualBytes() + margin >= limitBytes;
}

// A line of the handler's, written before any thread starts; its length.
std::size_t Compose(char (&into)[kLineBytes], const char* format, const char* program,
                    unsigned long long megabytes) {
    const int written = std::snprintf(into, sizeof into, format, program, megabytes);
    return written > 0 ? std::strlen(into) : 0;
}

void Say(const char* line, std::size_t length) {
    const char end = '\n';
    (void)!::write(STDERR_FILENO, line, length);
    (void)!::write(STDERR_FILENO, &end, 1);
}

// Workers started together fail together: the first to come ends the program with its line,
// the others wait for it.
[[noreturn]] void End(bool outOfMemory) {
    static std::atomic<bool> ending{false};
    // A fault while this thread ends the program comes back here (the handler does not defer
    // itself): waiting for the end would then wait for ever.
    static thread_local bool endingHere = false;
    if (endingHere) ::_exit(1);
    endingHere = true;
    if (ending.exchange(true)) {
        for (;;) ::pause();
    }
    RemoveScratchNow();
    if (outOfMemory)
        Say(text, textLength);
    else
        Say(guess, guessLength);
    ::_exit(1);
}

void EndOutOfMemory(int) {
    End(NearlyUsedUp());
}

// A message formatted into memory of its own, as the C library's vasprintf does; -1 with
// errno ENOMEM when there is none to be had, and under a limit the end of the program.
int FormatAllocated(char** out, const char* format, va_list args) {
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0) return -1;
    char* formatted = static_cast<char*>(std::malloc(static_cast<std::size_t>(length) + 1));
    if (formatted == nullptr) {
        if (limitBytes != RLIM_INFINITY) End(true);
        errno = ENOMEM;
        return -1;
    }
    std::vsnprintf(formatted, static_cast<std::size_t>(length) + 1, format, args);
    *out = formatted;
    return length;
}

}  // namespace

// GLib formats every message it logs through vasprintf (__vasprintf_chk, as it is built with
// _FORTIFY_SOURCE), and logs that allocation's failure too: the log of the failure fails in
// turn, and so on until the stack is gone, where no handler can run and the program dies of
// SIGSEGV. The program's own definitions come before the C library's for every library it
// loads, so those failures end here instead, as running out of memory. Without a limit they
// fail as the C library's do.
extern "C" int vasprintf(char** __restrict out, const char* __restrict format,
                         va_list args) noexcept {
    return FormatAllocated(out, format, args);
}
extern "C" int __vasprintf_chk(char** __restrict out, int, const char* __restrict format,
                               va_list args) noexcept {
    return FormatAllocated(out, format, args);
}

unsigned long long AddressSpaceBelow(unsigned long long minimum) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
    return limit.rlim_cur < minimum ? limit.rlim_cur : 0;
}

void LiveWithinAddressSpace(const char* program, char** argv) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
    // The allocator reads its settings once, before main: the program starts again with
    // them, unless the user gave their own.
    if (argv != nullptr && std::getenv(kAllocatorSettingsVariable) == nullptr &&
        ::setenv(kAllocatorSettingsVariable, kLimitedAllocatorSettings, 1) == 0)
        ::execv("/proc/self/exe", argv);
    limitBytes = limit.rlim_cur;
    const unsigned long long megabytes = limitBytes >> 20;
    textLength = Compose(text,
                         "%s: Not enough memory: the address space is limited to %llu MB "
                         "(ulimit -v); the work was stopped and its unfinished files removed",
                         program, megabytes);
    guessLength = Compose(guess,
                          "%s: Stopped by a failure in a library under the address space limit "
                          "of %llu MB (ulimit -v), most likely not enough memory; its "
                          "unfinished files were removed",
                          program, megabytes);

    pthread_attr_t attributes;
    if (::pthread_getattr_default_np(&attributes) == 0) {
        std::size_t stack = 0;
        if (::pthread_attr_getstacksize(&attributes, &stack) == 0 && stack > kLimitedStackBytes &&
            ::pthread_attr_setstacksize(&attributes, kLimitedStackBytes) == 0)
            ::pthread_setattr_default_np(&attributes);
        ::pthread_attr_destroy(&attributes);
    }

    struct sigaction action {};
    action.sa_handler = EndOutOfMemory;
    action.sa_flags = SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (const int signal : kFatalSignals) ::sigaction(signal, &action, nullptr);
}
