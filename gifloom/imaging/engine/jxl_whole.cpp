// Whether a JPEG XL file holds all of its pictures' data.
#include "gifloom/imaging/engine/jxl_whole.h"

#include <jxl/decode.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/RegularFile.h"

namespace imaging {
namespace {

struct DecoderDeleter {
    void operator()(JxlDecoder* decoder) const { JxlDecoderDestroy(decoder); }
};

// What is read of the file at a time: the decoder keeps only what it has not taken yet, so the
// check's memory follows the file's largest section, not its length.
constexpr std::size_t kReadPiece = std::size_t{1} << 20;

// Each row is dropped as it is decoded: only the decoder's success counts.
void DropRows(void*, std::size_t, std::size_t, std::size_t, const void*) {}

}  // namespace

bool JxlIsWhole(const RegularFile& file) {
    const std::unique_ptr<JxlDecoder, DecoderDeleter> decoder(JxlDecoderCreate(nullptr));
    if (!decoder || JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_FRAME | JXL_DEC_FULL_IMAGE) !=
                        JXL_DEC_SUCCESS)
        return false;
    std::string bytes;  // what the decoder has yet to take
    off_t read = 0;
    // The next piece after what the decoder left; false at the file's end.
    const auto more = [&]() {
        if (read >= file.Size()) return false;
        const std::string piece = file.ReadAt(read, kReadPiece);
        if (piece.empty()) return false;
        read += static_cast<off_t>(piece.size());
        bytes += piece;
        return JxlDecoderSetInput(decoder.get(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                  bytes.size()) == JXL_DEC_SUCCESS;
    };
    if (!more()) return false;
    // The input is left open: a file cut short then asks for more at its end rather than
    // failing, which the library would report on standard error. The last frame decoded is
    // the whole file.
    const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    bool last = false;
    for (;;) {
        switch (JxlDecoderProcessInput(decoder.get())) {
            case JXL_DEC_FRAME: {
                JxlFrameHeader header{};
                if (JxlDecoderGetFrameHeader(decoder.get(), &header) != JXL_DEC_SUCCESS)
                    return false;
                last = header.is_last != 0;
                continue;
            }
            case JXL_DEC_NEED_IMAGE_OUT_BUFFER:
                if (JxlDecoderSetImageOutCallback(decoder.get(), &format, DropRows, nullptr) !=
                    JXL_DEC_SUCCESS)
                    return false;
                continue;
            case JXL_DEC_FULL_IMAGE:
                if (last) return true;
                continue;
            case JXL_DEC_SUCCESS:
                return true;
            case JXL_DEC_NEED_MORE_INPUT:
                bytes.erase(0, bytes.size() - JxlDecoderReleaseInput(decoder.get()));
                if (!more()) return false;
                continue;
            default:  // more input than there is, or an error
                return false;
        }
    }
}

}  // namespace imaging
