// Preparing a GIF for libvips so that frames are composed as browsers show them.
#include "gifloom/imaging/gif_disposal.h"

#include <cstdint>

namespace imaging {
namespace {

class Walker {
public:
    explicit Walker(const std::string& bytes) : bytes_(bytes) {}
    bool Has(std::size_t count) const { return pos_ + count <= bytes_.size(); }
    std::uint8_t At(std::size_t offset) const { return static_cast<std::uint8_t>(bytes_[offset]); }
    std::uint8_t Next() { return At(pos_++); }
    std::size_t Pos() const { return pos_; }
    void Skip(std::size_t count) { pos_ += count; }
    // Skips data sub-blocks up to and including the terminator.
    bool SkipSubBlocks() {
        while (Has(1)) {
            const std::uint8_t size = Next();
            if (size == 0) return true;
            if (!Has(size)) return false;
            Skip(size);
        }
        return false;
    }

private:
    const std::string& bytes_;
    std::size_t pos_ = 0;
};

int TableEntries(std::uint8_t packed) {
    return (packed & 0x80) ? 2 << (packed & 7) : 0;
}

// Walks the blocks of a GIF; with patched (bytes itself), gives opaque frames that are
// cleared to the background a transparent index. Returns whether the walk ran out inside
// a block.
bool WalkGif(const std::string& bytes, std::string* patched, bool& changed) {
    Walker walk(bytes);
    if (!walk.Has(13) || bytes.compare(0, 3, "GIF") != 0) return true;
    walk.Skip(10);
    const int globalEntries = TableEntries(walk.Next());
    walk.Skip(2 + 3 * static_cast<std::size_t>(globalEntries));
    if (!walk.Has(0)) return true;
    std::size_t controlAt = 0;  // packed byte of the pending Graphic Control Extension
    while (walk.Has(1)) {
        const std::uint8_t introducer = walk.Next();
        if (introducer == 0x3B) return false;
        if (introducer == 0x21) {
            if (!walk.Has(1)) return true;
            const std::uint8_t label = walk.Next();
            if (label == 0xF9 && walk.Has(6) && walk.At(walk.Pos()) == 4)
                controlAt = walk.Pos() + 1;
            if (!walk.SkipSubBlocks()) return true;
        } else if (introducer == 0x2C) {
            if (!walk.Has(9)) return true;
            const std::uint8_t packed = walk.At(walk.Pos() + 8);
            walk.Skip(9);
            const int localEntries = TableEntries(packed);
            walk.Skip(3 * static_cast<std::size_t>(localEntries));
            const int entries = localEntries ? localEntries : globalEntries;
            if (patched && controlAt != 0) {
                const std::uint8_t control = static_cast<std::uint8_t>(bytes[controlAt]);
                const bool disposeToBackground = ((control >> 2) & 7) == 2;
                if (disposeToBackground && !(control & 1) && entries > 0 && entries < 256) {
                    (*patched)[controlAt] = static_cast<char>(control | 1);
                    (*patched)[controlAt + 3] = static_cast<char>(entries);
                    changed = true;
                }
            }
            controlAt = 0;
            if (!walk.Has(1)) return true;
            walk.Skip(1);  // LZW minimum code size
            if (!walk.SkipSubBlocks()) return true;
        } else {
            return false;  // something the decoder will judge
        }
    }
    return false;
}

}  // namespace

bool MakeDisposalClearToTransparent(std::string& bytes) {
    bool changed = false;
    WalkGif(bytes, &bytes, changed);
    return changed;
}

bool IsGifCutShort(const std::string& bytes) {
    bool changed = false;
    return WalkGif(bytes, nullptr, changed);
}

}  // namespace imaging
