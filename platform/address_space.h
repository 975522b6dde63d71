// Living within a limit on the address space (ulimit -v), which threads' stacks count against.
#pragma once

// A thread's stack under such a limit: what libvips asks of a thread where the system's
// default is smaller, a quarter of the usual 8 MB reserved for each.
inline constexpr unsigned long kLimitedStackBytes = 2ul << 20;

// jemalloc (huge_pages.cpp) keeps the address space of memory it has freed and reserves more
// in ever larger steps: under a limit such a step fails while memory remains, and a thread
// whose allocator cannot set itself up then faults. A limited process lets the space go.
inline constexpr char kAllocatorSettingsVariable[] = "MALLOC_CONF";
inline constexpr char kLimitedAllocatorSettings[] = "retain:false";

// When the process runs under a finite RLIMIT_AS, it is started again from argv with
// kLimitedAllocatorSettings (unless the user set the variable), and every thread started from now
// on reserves kLimitedStackBytes for its stack instead of the system's default, so that the
// workers' stacks do not take the space their pictures need. And a library that meets the limit may
// end the program itself (GLib aborts, or traps, when an allocation fails, by design; the allocator
// faults when a new thread's own memory cannot be set up): under the limit a fault, an abort or a
// trap is told on standard error, as "PROGRAM: Not enough memory ..." when the space is all but
// used up and as most likely that otherwise, with exit status 1, after the unfinished files are
// removed (scratch_cleanup). Without a limit nothing changes. Call first in main, before any
// library starts a thread.
void LiveWithinAddressSpace(const char* program, char** argv);

// Under a limit on the address space below this, a program that loads the picture and video
// libraries cannot start: the system's loader fails to map them, or their own start-up code
// faults, all before main. The program that would start it says so instead.
inline constexpr unsigned long long kMinStartingAddressSpaceBytes = 256ull << 20;

// The limit on the address space when it is below minimum; 0 when it is not, or there is none.
unsigned long long AddressSpaceBelow(unsigned long long minimum);
