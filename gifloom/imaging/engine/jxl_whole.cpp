// Whether a JPEG XL file holds all of its pictures' data.
#include "gifloom/imaging/engine/jxl_whole.h"

#include <jxl/decode.h>

#include <cstdint>
#include <memory>

namespace imaging {
namespace {

struct DecoderDeleter {
    void operator()(JxlDecoder* decoder) const { JxlDecoderDestroy(decoder); }
};

// Each row is dropped as it is decoded: only the decoder's success counts.
void DropRows(void*, std::size_t, std::size_t, std::size_t, const void*) {}

}  // namespace

bool JxlIsWhole(const std::string& bytes) {
    const std::unique_ptr<JxlDecoder, DecoderDeleter> decoder(JxlDecoderCreate(nullptr));
    if (!decoder || JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_FRAME | JXL_DEC_FULL_IMAGE) !=
                        JXL_DEC_SUCCESS)
        return false;
    if (JxlDecoderSetInput(decoder.get(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                           bytes.size()) != JXL_DEC_SUCCESS)
        return false;
    // The input is left open: a file cut short then asks for more rather than failing, which
    // the library would report on standard error. The last frame decoded is the whole file.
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
            default:  // more input than there is, or an error
                return false;
        }
    }
}

}  // namespace imaging
