// LZW coding of one GIF image's palette indices, exact or lossy.
#include "gifloom/imaging/gif/gif_lzw.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <stdexcept>

namespace imaging {
namespace {

constexpr int kMaxCodeBits = 12;
// The table is cleared before a code would reach 4095, as decoders expect (4096 entries,
// the last never assigned).
constexpr int kLastCode = 4095;

// Bits into sub-blocks of at most 255 bytes, least significant bit first: the codes are
// packed into one run of bytes, four at a time, and cut into sub-blocks at the end.
class CodeWriter {
public:
    // pixels: how many the codes are for; the codes seldom take more bytes than that.
    CodeWriter(std::vector<std::uint8_t>& out, std::size_t pixels)
        : out_(out), codes_(pixels + kRoomAhead) {}

    void Put(int code, int bits) {
        bits_ |= std::uint64_t(code) << count_;
        count_ += bits;
        if (count_ >= 32) {
            if (size_ + 4 > codes_.size()) codes_.resize(codes_.size() * 2);
            std::uint8_t* to = codes_.data() + size_;
            to[0] = std::uint8_t(bits_), to[1] = std::uint8_t(bits_ >> 8);
            to[2] = std::uint8_t(bits_ >> 16), to[3] = std::uint8_t(bits_ >> 24);
            size_ += 4;
            bits_ >>= 32;
            count_ -= 32;
        }
    }
    void Finish() {
        codes_.resize(size_);
        for (; count_ > 0; count_ -= 8, bits_ >>= 8) codes_.push_back(std::uint8_t(bits_));
        for (std::size_t at = 0; at < codes_.size(); at += kMaxBlock) {
            const std::size_t size = std::min(kMaxBlock, codes_.size() - at);
            out_.push_back(std::uint8_t(size));
            out_.insert(out_.end(), codes_.begin() + std::ptrdiff_t(at),
                        codes_.begin() + std::ptrdiff_t(at + size));
        }
        out_.push_back(0);
    }

private:
    static constexpr std::size_t kMaxBlock = 255;
    static constexpr std::size_t kRoomAhead = 64;

    std::vector<std::uint8_t>& out_;
    std::vector<std::uint8_t> codes_;  // the first size_ bytes packed so far
    std::size_t size_ = 0;
    std::uint64_t bits_ = 0;
    int count_ = 0;
};

// The string table: (prefix code, next index) to code, open addressing, beside a set of the
// indices that follow each prefix, so that a string not in the table (most of a photo's, and
// nearly every stand-in tried) is told in one bit. A clear only moves to a new generation,
// so it costs nothing however often the table fills.
class StringTable {
public:
    StringTable() : slots_(kSlots), rows_(kCodes) {}

    // The indices that follow a prefix in the table: one bit for each of 256.
    using Followers = std::array<std::uint64_t, 4>;
    static bool Has(const Followers& followers, int index) {
        return (followers[std::size_t(index) >> 6] >> (index & 63) & 1) != 0;
    }

    void Clear() { ++generation_; }
    // The code of prefix followed by index, or -1.
    int Find(int prefix, int index) const {
        const Row& row = rows_[std::size_t(prefix)];
        if (row.generation != generation_ || !Has(row.followers, index)) return -1;
        return CodeOf(prefix, index);
    }
    // The indices that follow prefix; null for none.
    const Followers* FollowersOf(int prefix) const {
        const Row& row = rows_[std::size_t(prefix)];
        return row.generation == generation_ ? &row.followers : nullptr;
    }
    // The code of prefix followed by index, which the table holds.
    int CodeOf(int prefix, int index) const {
        const std::uint32_t key = Key(prefix, index);
        for (std::uint32_t slot = Hash(key);; slot = (slot + 1) & (kSlots - 1)) {
            const Slot& s = slots_[slot];
            if (s.generation == generation_ && s.key == key) return s.code;
        }
    }
    void Add(int prefix, int index, int code) {
        Row& row = rows_[std::size_t(prefix)];
        if (row.generation != generation_) row = Row{generation_, {}};
        row.followers[std::size_t(index) >> 6] |= std::uint64_t{1} << (index & 63);
        const std::uint32_t key = Key(prefix, index);
        std::uint32_t slot = Hash(key);
        while (slots_[slot].generation == generation_) slot = (slot + 1) & (kSlots - 1);
        slots_[slot] = Slot{generation_, key, std::uint16_t(code)};
    }

private:
    static constexpr std::uint32_t kSlots = 1 << 14;  // at most 4096 entries: a quarter full
    static constexpr std::size_t kCodes = 1 << kMaxCodeBits;
    struct Slot {
        std::uint32_t generation = 0;
        std::uint32_t key = 0;
        std::uint16_t code = 0;
    };
    struct Row {
        std::uint32_t generation = 0;
        Followers followers{};
    };
    static std::uint32_t Key(int prefix, int index) { return std::uint32_t(prefix) << 8 | index; }
    static std::uint32_t Hash(std::uint32_t key) { return (key * 2654435761u) >> 18; }

    std::vector<Slot> slots_;
    std::vector<Row> rows_;  // by prefix code
    std::uint32_t generation_ = 1;
};

int SquaredDistance(const std::uint8_t* a, const std::uint8_t* b) {
    const int dr = a[0] - b[0], dg = a[1] - b[1], db = a[2] - b[2];
    return dr * dr + dg * dg + db * db;
}

// The code of the string prefix followed by a stand-in for pixel i, or -1; indices[i] is
// set to the stand-in taken.
int FindStandIn(const StringTable& table, int prefix, std::uint8_t* indices, std::size_t i,
                const LossyLzw& lossy) {
    const int index = indices[i];
    if (std::size_t(index) >= lossy.close->size()) return -1;
    const StringTable::Followers* found = table.FollowersOf(prefix);
    if (found == nullptr) return -1;
    const StringTable::Followers followers = *found;
    const std::uint8_t* own = lossy.pixels + i * 4;
    const int base = SquaredDistance(own, lossy.palette + index * 3);
    const std::vector<std::uint8_t>& close = (*lossy.close)[std::size_t(index)];
    for (const std::uint8_t other : close) {
        if (!StringTable::Has(followers, other)) continue;
        if (SquaredDistance(own, lossy.palette + other * 3) - base > lossy.maxAddedError) continue;
        indices[i] = other;
        return table.CodeOf(prefix, other);
    }
    return -1;
}

}  // namespace

void AppendLzwImage(std::vector<std::uint8_t>& indices, int minCodeSize, const LossyLzw* lossy,
                    std::vector<std::uint8_t>& out, const std::uint8_t* either) {
    if (minCodeSize < 2 || minCodeSize > 8) throw std::invalid_argument("LZW code size");
    out.push_back(std::uint8_t(minCodeSize));
    CodeWriter writer(out, indices.size());
    const int clearCode = 1 << minCodeSize;
    const int endCode = clearCode + 1;
    int bits = minCodeSize + 1;
    int nextCode = endCode + 1;
    StringTable table;
    writer.Put(clearCode, bits);

    // Ends the string in prefix: its code out, then the string one pixel longer in the table.
    const auto emit = [&](int prefix, int index) {
        writer.Put(prefix, bits);
        if (nextCode >= (1 << bits) && bits < kMaxCodeBits) ++bits;
        if (nextCode >= kLastCode) {
            writer.Put(clearCode, bits);
            table.Clear();
            bits = minCodeSize + 1;
            nextCode = endCode + 1;
        } else {
            table.Add(prefix, index, nextCode++);
        }
    };

    if (!indices.empty()) {
        std::uint8_t* const pixels = indices.data();
        const std::size_t count = indices.size();
        int prefix = pixels[0];
        for (std::size_t i = 1; i < count; ++i) {
            const int index = pixels[i];
            int code = table.Find(prefix, index);
            if (code < 0 && either != nullptr && either[i] != index) {
                code = table.Find(prefix, either[i]);
                if (code >= 0) pixels[i] = either[i];
            }
            if (code < 0 && lossy != nullptr) code = FindStandIn(table, prefix, pixels, i, *lossy);
            if (code >= 0) {
                prefix = code;
            } else {
                emit(prefix, index);
                prefix = index;
            }
        }
        writer.Put(prefix, bits);
        if (nextCode >= (1 << bits) && bits < kMaxCodeBits) ++bits;
    }
    writer.Put(endCode, bits);
    writer.Finish();
}

}  // namespace imaging
