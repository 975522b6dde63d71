// The allocator's settings, compiled into each program that asks for huge pages.
#include "platform/huge_pages.h"

// jemalloc reads this before main. thp:always marks its memory for transparent huge pages;
// its own bookkeeping goes on huge pages once it grows.
extern "C" {
const char* malloc_conf = "thp:always,metadata_thp:auto";
}
