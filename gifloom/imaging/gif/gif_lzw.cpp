// LZW coding of one GIF image's palette indices, exact or lossy.
#include "gifloom/imaging/gif/gif_lzw.h"

#include <array>
#include <cstddef>
#include <stdexcept>

namespace imaging {
namespace {

constexpr int kMaxCodeBits = 12;
// The table is cleared before a code would reach 4095, as decoders expect (4096 entries,
// the last never assigned).
constexpr int kLastCode = 4095;

// Bits into sub-blocks of at most 255 bytes, least significant bit first.
class CodeWriter {
public:
    explicit CodeWriter(std::vector<std::uint8_t>& out) : out_(out) {}

    void Put(int code, int bits) {
        bits_ |= std::uint64_t(code) << count_;
        count_ += bits;
        while (count_ >= 8) {
            Byte(std::uint8_t(bits_));
            bits_ >>= 8;
            count_ -= 8;
        }
    }
    void Finish() {
        if (count_ > 0) Byte(std::uint8_t(bits_));
        bits_ = 0;
        count_ = 0;
        EndBlock();
        out_.push_back(0);
    }

private:
    void Byte(std::uint8_t byte) {
        block_[blockSize_++] = byte;
        if (blockSize_ == 255) EndBlock();
    }
    void EndBlock() {
        if (blockSize_ == 0) return;
        out_.push_back(std::uint8_t(blockSize_));
        out_.insert(out_.end(), block_.begin(), block_.begin() + blockSize_);
        blockSize_ = 0;
    }

    std::vector<std::uint8_t>& out_;
    std::uint64_t bits_ = 0;
    int count_ = 0;
    std::array<std::uint8_t, 255> block_{};
    int blockSize_ = 0;
};

// The string table: (prefix code, next index) to code, open addressing. A clear only moves
// to a new generation, so it costs nothing however often the table fills.
class StringTable {
public:
    StringTable() : slots_(kSlots) {}

    void Clear() { ++generation_; }
    // The code of prefix followed by index, or -1.
    int Find(int prefix, int index) const {
        const std::uint32_t key = Key(prefix, index);
        for (std::uint32_t slot = Hash(key);; slot = (slot + 1) & (kSlots - 1)) {
            const Slot& s = slots_[slot];
            if (s.generation != generation_) return -1;
            if (s.key == key) return s.code;
        }
    }
    void Add(int prefix, int index, int code) {
        const std::uint32_t key = Key(prefix, index);
        std::uint32_t slot = Hash(key);
        while (slots_[slot].generation == generation_) slot = (slot + 1) & (kSlots - 1);
        slots_[slot] = Slot{generation_, key, std::uint16_t(code)};
    }

private:
    static constexpr std::uint32_t kSlots = 1 << 14;  // at most 4096 entries: a quarter full
    struct Slot {
        std::uint32_t generation = 0;
        std::uint32_t key = 0;
        std::uint16_t code = 0;
    };
    static std::uint32_t Key(int prefix, int index) { return std::uint32_t(prefix) << 8 | index; }
    static std::uint32_t Hash(std::uint32_t key) { return (key * 2654435761u) >> 18; }

    std::vector<Slot> slots_;
    std::uint32_t generation_ = 1;
};

int SquaredDistance(const std::uint8_t* a, const std::uint8_t* b) {
    const int dr = a[0] - b[0], dg = a[1] - b[1], db = a[2] - b[2];
    return dr * dr + dg * dg + db * db;
}

// The code of the string prefix followed by a stand-in for pixel i, or -1; indices[i] is
// set to the stand-in taken.
int FindStandIn(const StringTable& table, int prefix, std::vector<std::uint8_t>& indices,
                std::size_t i, const LossyLzw& lossy) {
    const int index = indices[i];
    if (std::size_t(index) >= lossy.close->size()) return -1;
    const std::uint8_t* own = lossy.pixels + i * 4;
    const int base = SquaredDistance(own, lossy.palette + index * 3);
    for (const std::uint8_t other : (*lossy.close)[std::size_t(index)]) {
        const int code = table.Find(prefix, other);
        if (code < 0) continue;
        if (SquaredDistance(own, lossy.palette + other * 3) - base > lossy.maxAddedError) continue;
        indices[i] = other;
        return code;
    }
    return -1;
}

}  // namespace

void AppendLzwImage(std::vector<std::uint8_t>& indices, int minCodeSize, const LossyLzw* lossy,
                    std::vector<std::uint8_t>& out) {
    if (minCodeSize < 2 || minCodeSize > 8) throw std::invalid_argument("LZW code size");
    out.push_back(std::uint8_t(minCodeSize));
    CodeWriter writer(out);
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
        int prefix = indices[0];
        for (std::size_t i = 1; i < indices.size(); ++i) {
            const int index = indices[i];
            int code = table.Find(prefix, index);
            if (code < 0 && lossy != nullptr) code = FindStandIn(table, prefix, indices, i, *lossy);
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
