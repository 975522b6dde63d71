/* Preloaded into a program under test: a file system without unnamed files, as FUSE and some
   network file systems are. Opening with O_TMPFILE fails as they fail it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>

typedef int (*OpenFunction)(const char*, int, ...);

/* The call to the library's function of that name, unless flags ask for an unnamed file. */
static int Open(const char* name, OpenFunction* real, const char* path, int flags, mode_t mode) {
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    if (!*real) *(void**)real = dlsym(RTLD_NEXT, name);
    return (*real)(path, flags, mode);
}

/* The mode comes only with O_CREAT or O_TMPFILE. */
#define MODE_OF(flags, mode)                                                     \
    do {                                                                         \
        va_list rest;                                                            \
        va_start(rest, flags);                                                   \
        if (((flags) & O_CREAT) || ((flags) & O_TMPFILE) == O_TMPFILE)           \
            mode = (mode_t)va_arg(rest, int);                                    \
        va_end(rest);                                                            \
    } while (0)

int open(const char* path, int flags, ...) {
    static OpenFunction real;
    mode_t mode = 0;
    MODE_OF(flags, mode);
    return Open("open", &real, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    static OpenFunction real;
    mode_t mode = 0;
    MODE_OF(flags, mode);
    return Open("open64", &real, path, flags, mode);
}
