// A program that lives within an address-space limit, uses up the memory it may have and then
// logs through GLib, as a library does whose allocation failed.
#include <glib.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>

#include "platform/address_space.h"

int main(int, char** argv) {
    LiveWithinAddressSpace("address_space_probe", argv);
    // GLib sets up its per-thread log state at the first message, with memory to spare.
    g_message("started");
    // Every block of every size the allocator can still hand out (each size of block is
    // kept apart), then every page the system can map.
    for (std::size_t size = std::size_t{1} << 24; size >= 8; size -= size / 8 + 1)
        while (std::malloc(size) != nullptr) {
        }
    for (std::size_t size = std::size_t{1} << 24; size >= 4096;)
        if (::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) == MAP_FAILED)
            size /= 2;
    g_warning("a message with no memory left to format it in: %d", 1);
    return 0;
}
