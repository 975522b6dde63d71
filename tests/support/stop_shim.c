/* Preloaded into a program under test: the program stops itself (SIGSTOP) once, at the moment
   GIFLOOM_TEST_STOP names, so that a test signals it there and not at a moment a loaded
   machine happened to let it look. "created:PREFIX": right after it first creates a file whose
   name starts with PREFIX. "copying": right before it first copies between files
   (copy_file_range). test::Run sends its signal to a child stopped so, then continues it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "shim_open.h"

typedef ssize_t (*CopyFunction)(int, loff_t*, int, loff_t*, size_t, unsigned);

static atomic_int stopped;

/* The moment's value after "kind", or NULL when GIFLOOM_TEST_STOP names another. */
static const char* Moment(const char* kind) {
    const char* moment = getenv("GIFLOOM_TEST_STOP");
    const size_t length = strlen(kind);
    return moment && strncmp(moment, kind, length) == 0 ? moment + length : NULL;
}

static void StopOnce(void) {
    if (atomic_exchange(&stopped, 1) == 0) raise(SIGSTOP);
}

static int Open(const char* name, OpenFunction* real, const char* path, int flags, mode_t mode) {
    if (!*real) *(void**)real = dlsym(RTLD_NEXT, name);
    const int fd = (*real)(path, flags, mode);
    const char* prefix = (flags & O_CREAT) && fd >= 0 ? Moment("created:") : NULL;
    if (prefix) {
        const char* slash = strrchr(path, '/');
        if (strncmp(slash ? slash + 1 : path, prefix, strlen(prefix)) == 0) StopOnce();
    }
    return fd;
}

ssize_t copy_file_range(int in, loff_t* inAt, int out, loff_t* outAt, size_t length,
                        unsigned flags) {
    static CopyFunction real;
    if (!real) *(void**)&real = dlsym(RTLD_NEXT, "copy_file_range");
    if (Moment("copying")) StopOnce();
    return real(in, inAt, out, outAt, length, flags);
}
