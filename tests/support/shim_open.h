/* open() and open64() for a preloaded shim: both hand the call to the shim's own Open, with
   the name of the library's function that it passes the call on to. */
#pragma once

#include <fcntl.h>
#include <stdarg.h>
#include <sys/types.h>

typedef int (*OpenFunction)(const char*, int, ...);

static int Open(const char* name, OpenFunction* real, const char* path, int flags, mode_t mode);

/* The mode comes only with O_CREAT or O_TMPFILE. */
#define SHIM_OPEN(function)                                                  \
    int function(const char* path, int flags, ...) {                        \
        static OpenFunction real;                                           \
        mode_t mode = 0;                                                    \
        if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {        \
            va_list rest;                                                   \
            va_start(rest, flags);                                          \
            mode = (mode_t)va_arg(rest, int);                               \
            va_end(rest);                                                   \
        }                                                                   \
        return Open(#function, &real, path, flags, mode);                   \
    }

SHIM_OPEN(open)
SHIM_OPEN(open64)
