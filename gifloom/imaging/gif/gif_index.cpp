// The frame index of a GIF, read by walking its blocks without decoding any frame.
#include "gifloom/imaging/gif/gif_index.h"

#include <algorithm>
#include <cstring>

#include "gifloom/imaging/common/ImagingError.h"
#include "gifloom/imaging/gif/gif_file_reader.h"

namespace imaging {
namespace {

// A 12-bit LZW code stands for at most 4096 pixels and takes at least 3 bits, so no
// file can hold more than about 11000 pixels per byte; real ones stay far below 4096.
constexpr long long kMaxPixelsPerByte = 4096;

// Neither type gets out of this namespace: Index catches both and throws an ImagingError that
// names the path, so the block readers need no end checks of their own.
struct CutShort {};       // the walk ran out inside a block
struct TooManyFrames {};  // a frame beyond kMaxGifFrames

// Gives whole items or throws CutShort, so a caller never sees a half-read value. Reader() is for
// the places where the end of the file is no error, or where the position itself is wanted.
class Walk {
public:
    explicit Walk(GifFileReader& reader) : reader_(reader) {}
    std::uint8_t Byte() {
        std::uint8_t byte = 0;
        if (!reader_.Next(byte)) throw CutShort{};
        return byte;
    }
    int Word() {
        // The low byte is read in a statement of its own, since the two sides of | may be
        // evaluated in either order. Bytes 0x2C 0x01 give 44 + 256 = 300.
        const int low = Byte();
        return low | (Byte() << 8);
    }
    ColourTable Table(int entries) {
        // With 0 entries nothing is read and the table stays empty, which DrawGifFrame takes as a
        // frame using the global table.
        ColourTable table(3 * static_cast<std::size_t>(entries));
        if (!reader_.Read(table.data(), table.size())) throw CutShort{};
        return table;
    }
    void Skip(std::size_t count) {
        // The reader's own Skip moves past the end without complaint, so the bytes are checked for
        // first.
        if (!reader_.Has(count)) throw CutShort{};
        reader_.Skip(count);
    }
    // Skips data sub-blocks up to and including the terminator; returns their byte count.
    std::uint64_t SkipSubBlocks() {
        std::uint64_t total = 0;
        while (const std::uint8_t size = Byte()) {
            Skip(size);
            total += size;
        }
        return total;
    }
    GifFileReader& Reader() { return reader_; }

private:
    GifFileReader& reader_;
};

int TableEntries(std::uint8_t packed) {
    // A set top bit says that a table follows: 0x87 gives 2 << 7 = 256 entries, 0x80 gives 2, and
    // 0x07 gives none.
    return (packed & 0x80) ? 2 << (packed & 7) : 0;
}

// The defaults hold for a frame with no control block before it.
struct Control {
    int disposal = 0, delayMs = 0, transparent = -1;
};

Control ReadControl(Walk& walk) {
    Control control;
    std::uint8_t size = walk.Byte();
    // A shorter block leaves the defaults standing, and the loop at the end passes over it.
    if (size >= 4) {
        const std::uint8_t packed = walk.Byte();
        // Packed 0x09, for example, gives disposal 2 and, by its lowest bit, a transparent index.
        control.disposal = (packed >> 2) & 7;
        // The file counts in hundredths of a second: 7 becomes 70 ms.
        control.delayMs = walk.Word() * 10;
        const std::uint8_t transparent = walk.Byte();
        if (packed & 1) control.transparent = transparent;
        walk.Skip(size - 4u);
        size = walk.Byte();
    }
    // The size in hand is already read, so SkipSubBlocks, which starts by reading one, would lose
    // step here.
    while (size != 0) {
        walk.Skip(size);
        size = walk.Byte();
    }
    return control;
}

// The NETSCAPE2.0 (or ANIMEXTS1.0) block's loop count; other application blocks are skipped.
void ReadApplication(Walk& walk, GifIndex& index) {
    std::uint8_t size = walk.Byte();
    char name[11] = {};
    // With any other size the name stays zeros, and size still holds the unread block's length for
    // the last loop.
    const bool named = size == 11;
    if (named) {
        for (char& c : name) c = static_cast<char>(walk.Byte());
        size = walk.Byte();
    }
    const bool looping = named && (std::memcmp(name, "NETSCAPE2.0", 11) == 0 ||
                                   std::memcmp(name, "ANIMEXTS1.0", 11) == 0);
    if (looping && size >= 3) {
        const std::uint8_t id = walk.Byte();
        const int count = walk.Word();
        // Sub-block 3, 1, 5, 0 sets a count of 5; a count of 0 means for ever. Another id leaves
        // the index as it was.
        if (id == 1) {
            index.loopCount = count;
            index.loopsForEver = count == 0;
        }
        walk.Skip(size - 3u);
        size = walk.Byte();
    }
    while (size != 0) {
        walk.Skip(size);
        size = walk.Byte();
    }
}

GifFrameInfo ReadFrame(Walk& walk, const Control& control, std::uint64_t& dataBytes) {
    GifFrameInfo frame;
    frame.left = walk.Word();
    frame.top = walk.Word();
    frame.width = walk.Word();
    frame.height = walk.Word();
    const std::uint8_t packed = walk.Byte();
    frame.interlaced = (packed & 0x40) != 0;
    frame.localTable = walk.Table(TableEntries(packed));
    frame.disposal = control.disposal;
    frame.delayMs = control.delayMs;
    frame.transparent = control.transparent;
    // Taken after the local table and before the code size, because DrawGifFrame seeks here and
    // reads the code size first.
    frame.dataOffset = walk.Reader().Pos();
    walk.Byte();  // LZW minimum code size
    // Walking the data to its terminator also proves that the frame is whole: a file ending
    // earlier throws CutShort.
    dataBytes += walk.SkipSubBlocks();
    return frame;
}

// Blocks up to the trailer; a block of unknown kind ends the walk as the trailer would.
void ReadBlocks(Walk& walk, GifIndex& index, std::uint64_t& dataBytes) {
    // Kept between turns of the loop, as a control block comes before the frame it describes,
    // perhaps with other extensions in between.
    Control control;
    std::uint8_t introducer = 0;
    // Next rather than Byte: a file that ends between two blocks, without a trailer, is accepted.
    while (walk.Reader().Next(introducer)) {
        if (introducer == 0x2C) {
            if (index.frames.size() == kMaxGifFrames) throw TooManyFrames{};
            index.frames.push_back(ReadFrame(walk, control, dataBytes));
            // Each control block serves one frame; without the reset its delay and transparent
            // index would carry over to the next.
            control = Control{};
        } else if (introducer == 0x21) {
            const std::uint8_t label = walk.Byte();
            if (label == 0xF9)
                control = ReadControl(walk);
            else if (label == 0xFF)
                ReadApplication(walk, index);
            else
                walk.SkipSubBlocks();
        } else {
            return;
        }
    }
}

std::string Quoted(const std::string& path) {
    return "\"" + path + "\"";
}

GifIndex Index(GifFileReader& reader, const std::string& path) {
    Walk walk(reader);
    GifIndex index;
    std::uint64_t dataBytes = 0;
    try {
        char signature[3];
        for (char& c : signature) c = static_cast<char>(walk.Byte());
        if (std::memcmp(signature, "GIF", 3) != 0)
            throw ImagingError(Quoted(path) + " is not a GIF file.");
        // The version is passed over unchecked, so 87a and 89a files are walked alike.
        walk.Skip(3);
        index.width = walk.Word();
        index.height = walk.Word();
        const std::uint8_t packed = walk.Byte();
        walk.Skip(2);
        index.globalTable = walk.Table(TableEntries(packed));
        ReadBlocks(walk, index, dataBytes);
    } catch (const CutShort&) {
        throw ImagingError("The picture " + Quoted(path) +
                           " is truncated or corrupt (it ends inside a frame).");
    } catch (const TooManyFrames&) {
        throw ImagingError("The picture " + Quoted(path) + " has more than " +
                           std::to_string(kMaxGifFrames) + " frames, more than can be read.");
    }
    if (index.frames.empty())
        throw ImagingError("The picture " + Quoted(path) + " is corrupt (it holds no frame).");
    index.fileSize = reader.Size();
    // A screen of no size is taken from the frames, as viewers do.
    const bool noWidth = index.width == 0, noHeight = index.height == 0;
    for (const GifFrameInfo& frame : index.frames) {
        // noWidth was settled before the loop, as width grows here: frames at 10 and 30, 50 and 40
        // wide, give 60, then 70.
        if (noWidth) index.width = std::max(index.width, frame.left + frame.width);
        if (noHeight) index.height = std::max(index.height, frame.top + frame.height);
    }
    return index;
}

}  // namespace

void CheckGifFramesFitFile(const std::string& path, const GifIndex& index) {
    const std::uint64_t fileSize = index.fileSize;
    long long framePixels = 0;
    // Widened before multiplying, since 65535 x 65535 does not fit a 32-bit int.
    for (const GifFrameInfo& frame : index.frames)
        framePixels += static_cast<long long>(frame.width) * frame.height;
    // A file of 1000 bytes may claim 4,096,000 pixels: one frame of 2000 x 2000 passes, two do
    // not.
    if (framePixels > kMaxPixelsPerByte * static_cast<long long>(fileSize))
        throw ImagingError("The picture " + Quoted(path) + " is corrupt (its " +
                           std::to_string(index.frames.size()) + " frames claim " +
                           std::to_string(framePixels) + " pixels, more than its " +
                           std::to_string(fileSize) + " bytes can hold).");
}

GifIndex IndexGif(const std::string& path) {
    GifFileReader reader(path);
    return Index(reader, path);
}

// The reader works on a duplicate, so the caller's descriptor stays open and its offset unmoved.
GifIndex IndexGif(int descriptor, const std::string& path) {
    GifFileReader reader(descriptor, path);
    return Index(reader, path);
}

}  // namespace imaging
