// The decoded tiles of one FlashPix subimage, shared by the threads that compute it.
#include "gifloom/imaging/flashpix/flashpix_tile_cache.h"

#include <algorithm>

namespace imaging::fpx {

TileCache::TileCache(std::size_t tileBytes)
    : capacity_(std::max<std::size_t>(16, kBudgetBytes / std::max<std::size_t>(tileBytes, 1))) {}

std::shared_ptr<const TilePixels> TileCache::Get(std::size_t index,
                                                 const std::function<TilePixels()>& decode) {
    std::shared_ptr<Slot> slot;
    {
        std::lock_guard lock(mutex_);
        auto found = slots_.find(index);
        if (found != slots_.end()) {
            recency_.splice(recency_.begin(), recency_, found->second.second);
            slot = found->second.first;
        } else {
            slot = std::make_shared<Slot>();
            recency_.push_front(index);
            slots_.emplace(index, std::make_pair(slot, recency_.begin()));
            if (slots_.size() > capacity_) {
                slots_.erase(recency_.back());
                recency_.pop_back();
            }
        }
    }
    std::lock_guard decoding(slot->decoding);
    if (!slot->pixels) {
        // A tile that fails is not kept: the next area that needs it fails the same way.
        slot->pixels = std::make_shared<const TilePixels>(decode());
    }
    return slot->pixels;
}

}  // namespace imaging::fpx
