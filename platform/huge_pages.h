// Huge pages for the big buffers that decoding large pictures takes.
#pragma once

// A big photo is decoded into fresh buffers of tens of megabytes each time it is shown;
// backed by 4 KB pages every first touch faults, and on a virtual machine the faults cost
// more than the decoding. The C library backs large allocations with transparent huge
// pages only when told so as the program starts (GLIBC_TUNABLES), so this starts the
// program once more with that set, keeping its arguments and process. It returns (and
// the program goes on as it is) when the user set GLIBC_TUNABLES, when the kernel has
// huge pages switched off, or when the restart fails.
void RestartWithHugePages(char** argv);
