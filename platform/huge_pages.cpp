// The allocator's settings, compiled into each program that asks for huge pages.
#include "platform/huge_pages.h"

// jemalloc reads this before main. thp:always marks its memory for transparent huge pages;
// its own bookkeeping goes on huge pages once it grows. One arena: by default each thread
// gets one of 4 per core, each keeping its own freed huge pages, so the memory grew with
// the workers (make of a clip at 15 workers: 200 MB, 104 MB with one arena, and no slower;
// of 13 photos 305 and 205 MB, with a fifth of the system time).
extern "C" {
const char* malloc_conf = "thp:always,metadata_thp:auto,narenas:1";
}
