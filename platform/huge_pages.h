// Huge pages for the big buffers that decoding large pictures takes.
#pragma once

// A big photo is decoded into fresh buffers of tens of megabytes each time it is shown;
// backed by 4 KB pages every first touch faults, and on a virtual machine the faults cost
// more than the decoding. A program that links the target platform_huge_pages allocates
// through jemalloc, set up by huge_pages.cpp before main to back its memory with
// transparent huge pages (where the kernel offers them on request) and to keep freed
// pages for the next picture instead of giving them back at once. A user's MALLOC_CONF is
// read after it and wins.

extern "C" const char* malloc_conf;
