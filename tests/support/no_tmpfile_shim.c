/* Preloaded into a program under test: a file system without unnamed files, as FUSE and some
   network file systems are. Opening with O_TMPFILE fails as they fail it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>

#include "shim_open.h"

/* The call to the library's function of that name, unless flags ask for an unnamed file. */
static int Open(const char* name, OpenFunction* real, const char* path, int flags, mode_t mode) {
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    if (!*real) *(void**)real = dlsym(RTLD_NEXT, name);
    return (*real)(path, flags, mode);
}
