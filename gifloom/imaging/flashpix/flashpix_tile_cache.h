// The decoded tiles of one FlashPix subimage, shared by the threads that compute it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace imaging::fpx {

using TilePixels = std::vector<std::uint8_t>;

// libvips asks for areas that seldom match tiles (a shrink asks for strips, each thread
// for its own), so without this one tile would be decoded for every area it touches. A
// tile is decoded once while it stays among the most recently used; a thread wanting a
// tile that another is decoding waits for it instead of decoding it again.
class TileCache {
public:
    // Holds at most kBudgetBytes of tiles of tileBytes each (at least a few tiles).
    explicit TileCache(std::size_t tileBytes);

    // The tile at index, decoded by decode when it is not held.
    std::shared_ptr<const TilePixels> Get(std::size_t index,
                                          const std::function<TilePixels()>& decode);

    // The bound of what one subimage's cache holds.
    static constexpr std::size_t kBudgetBytes = 32u << 20;

private:
    struct Slot {
        std::mutex decoding;  // held while the tile is decoded
        std::shared_ptr<const TilePixels> pixels;
    };
    using Recency = std::list<std::size_t>;  // most recent first

    std::size_t capacity_;
    std::mutex mutex_;  // guards the two below
    std::unordered_map<std::size_t, std::pair<std::shared_ptr<Slot>, Recency::iterator>> slots_;
    Recency recency_;
};

}  // namespace imaging::fpx
