// LZW decoding: what the coder writes comes back, passed-over pixels still keep the table
// right, and data that breaks the rules ends the image where it breaks.
#include "gifloom/imaging/gif/gif_lzw_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "gifloom/imaging/gif/gif_file_reader.h"
#include "gifloom/imaging/gif/gif_lzw.h"
#include "tests/support/TempFolder.h"

namespace {

using Indices = std::vector<std::uint8_t>;

// Collects the pixels it is given; passes over the first skip pixels and wants no more
// than limit in all.
struct CollectingSink {
    std::size_t skip = 0;
    std::size_t limit = SIZE_MAX;
    std::size_t seen = 0;  // put or passed over
    Indices put{};

    bool Done() const { return seen >= limit; }
    int Skip(int count) {
        const std::size_t take = std::min<std::size_t>(count, skip > seen ? skip - seen : 0);
        seen += take;
        return static_cast<int>(take);
    }
    void Put(const std::uint8_t* indices, int count) {
        const std::size_t take = std::min<std::size_t>(count, limit - seen);
        seen += take;
        put.insert(put.end(), indices, indices + take);
    }
};

// Decodes image data (the minimum code size byte, then the sub-blocks) as a frame's are.
Indices Decode(const std::vector<std::uint8_t>& data, CollectingSink sink = {}) {
    test::TempFolder folder;
    const std::string path =
        folder.Write("image.lzw", std::string(data.begin(), data.end())).string();
    imaging::GifFileReader reader(path);
    std::uint8_t minimumSize = 0;
    EXPECT_TRUE(reader.Next(minimumSize));
    imaging::LzwCodeReader codes(reader);
    imaging::DecodeGifLzw(codes, minimumSize, sink);
    return sink.put;
}

// Indices of a small palette with long runs and repeats, so the table fills and restarts
// and codes not yet in the table (the previous string plus its own first index) occur.
Indices Pattern(std::size_t count, int colours) {
    Indices indices(count);
    std::uint32_t state = 7;
    for (std::size_t i = 0; i < count; ++i) {
        state = state * 1103515245u + 12345u;
        indices[i] = (state >> 20) % 4 == 0 ? static_cast<std::uint8_t>((state >> 8) % colours)
                                            : (i > 0 ? indices[i - 1] : 0);
    }
    return indices;
}

std::vector<std::uint8_t> Coded(Indices indices, int minCodeSize) {
    std::vector<std::uint8_t> out;
    imaging::AppendLzwImage(indices, minCodeSize, nullptr, out);
    return out;
}

TEST(GifLzwDecoder, WhatTheCoderWritesComesBackAtEveryCodeSize) {
    struct Case {
        int minCodeSize;
        int colours;
        std::size_t count;
    };
    for (const Case c : {Case{2, 2, 1}, Case{2, 4, 50000}, Case{3, 8, 50000}, Case{5, 17, 80000},
                         Case{8, 256, 120000}}) {
        const Indices indices = Pattern(c.count, c.colours);
        EXPECT_EQ(Decode(Coded(indices, c.minCodeSize)), indices)
            << c.minCodeSize << "-bit codes, " << c.count << " pixels";
    }
}

// Pixels that may take either of two indices (their own, or the transparent one over what
// already shows them) come back as one of the two, each as the indices given back say, and in
// fewer bytes than coded one way.
TEST(GifLzwDecoder, PixelsCodedEitherWayComeBackAsOneOfTheirTwo) {
    constexpr std::uint8_t kTransparent = 15;
    const Indices own = Pattern(40000, 15);
    Indices through = own;  // two pixels in three stay as shown
    for (std::size_t i = 0; i < through.size(); ++i)
        if (i % 3 != 0) through[i] = kTransparent;
    Indices coded = through;
    std::vector<std::uint8_t> out;
    imaging::AppendLzwImage(coded, 4, nullptr, out, own.data());
    const Indices back = Decode(out);
    ASSERT_EQ(back, coded);
    for (std::size_t i = 0; i < back.size(); ++i)
        ASSERT_TRUE(back[i] == own[i] || back[i] == through[i]) << "pixel " << i;
    EXPECT_LT(out.size(), Coded(through, 4).size());
}

TEST(GifLzwDecoder, PixelsPassedOverLeaveTheRestAsCoded) {
    const Indices indices = Pattern(40000, 16);
    for (const std::size_t skip : {1u, 3u, 999u, 39999u}) {
        const Indices rest = Decode(Coded(indices, 4), {.skip = skip});
        EXPECT_EQ(rest, Indices(indices.begin() + static_cast<std::ptrdiff_t>(skip), indices.end()))
            << skip << " passed over";
    }
}

TEST(GifLzwDecoder, StopsOnceTheSinkWantsNoMore) {
    const Indices indices = Pattern(40000, 16);
    const Indices head = Decode(Coded(indices, 4), {.limit = 1234});
    EXPECT_EQ(head, Indices(indices.begin(), indices.begin() + 1234));
}

// Three-bit codes (minimum size 2: clear 4, end 5, first free entry 6), packed as the format
// does, least significant bit first, in one sub-block.
std::vector<std::uint8_t> ThreeBitCodes(const std::vector<int>& codes) {
    std::vector<std::uint8_t> bytes;
    std::uint32_t bits = 0;
    int count = 0;
    for (const int code : codes) {
        bits |= static_cast<std::uint32_t>(code) << count;
        for (count += 3; count >= 8; count -= 8, bits >>= 8)
            bytes.push_back(static_cast<std::uint8_t>(bits));
    }
    if (count > 0) bytes.push_back(static_cast<std::uint8_t>(bits));
    std::vector<std::uint8_t> data{2, static_cast<std::uint8_t>(bytes.size())};
    data.insert(data.end(), bytes.begin(), bytes.end());
    data.push_back(0);
    return data;
}

TEST(GifLzwDecoder, BrokenDataEndsTheImageWhereItBreaks) {
    struct Case {
        const char* what;
        std::vector<int> codes;
        Indices shown;
    };
    const Case cases[] = {
        {"an end code", {4, 1, 2, 5, 3}, {1, 2}},
        {"a first code that is no index", {4, 6, 1}, {}},
        {"a code beyond the next free entry", {4, 1, 7, 2}, {1}},
        {"the next free entry: the previous string and its first index", {4, 1, 6, 5}, {1, 1, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(Decode(ThreeBitCodes(c.codes)), c.shown) << c.what;
}

}  // namespace
