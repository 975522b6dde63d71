// Whether a JPEG's entropy-coded data decodes without the decoder finding it damaged.
#include "gifloom/imaging/jpeg/jpeg_damage.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include <jpeglib.h>
// After jpeglib.h, which it needs: the message codes.
#include <jerror.h>

namespace imaging {
namespace {

constexpr std::size_t kChunk = 1 << 16;
constexpr std::uint8_t kMarker = 0xFF, kSoi = 0xD8;
constexpr JOCTET kFakeEnd[] = {kMarker, JPEG_EOI};

// The warnings that mean the data is damaged; the others are about odd but whole files
// (an unknown JFIF version, a colour transform, a strange scan script, ...).
bool MeansDamage(int code) {
    switch (code) {
        case JWRN_HIT_MARKER:     // a scan ends before its blocks do
        case JWRN_HUFF_BAD_CODE:  // a code no table holds
        case JWRN_ARITH_BAD_CODE:
        case JWRN_JPEG_EOF:         // the file ends inside the picture
        case JWRN_MUST_RESYNC:      // a restart marker missing or out of turn
        case JWRN_EXTRANEOUS_DATA:  // bytes left over where a scan should have ended
        case JWRN_BOGUS_PROGRESSION:
            return true;
        default:
            return false;
    }
}

// libjpeg's handlers and source, with room for the first damage it reports. Plain data:
// libjpeg leaves by longjmp, past any destructor.
struct Check {
    jpeg_error_mgr errors;
    jpeg_source_mgr source;
    std::jmp_buf jump;
    int fd;  // read from, unless held is set
    off_t offset;
    std::string_view held;  // the whole file, already read
    JOCTET chunk[kChunk];
    char damage[JMSG_LENGTH_MAX];
};

Check& CheckOf(j_common_ptr info) {
    // Both handlers' structs come first in a Check, which libjpeg is given through them.
    return *reinterpret_cast<Check*>(info->err);
}

void Fail(j_common_ptr info) {
    Check& check = CheckOf(info);
    if (check.damage[0] == '\0') (*info->err->format_message)(info, check.damage);
    std::longjmp(check.jump, 1);
}

void Warn(j_common_ptr info, int level) {
    Check& check = CheckOf(info);
    if (level < 0 && check.damage[0] == '\0' && MeansDamage(info->err->msg_code))
        (*info->err->format_message)(info, check.damage);
}

Check& SourceCheck(j_decompress_ptr info) {
    return CheckOf(reinterpret_cast<j_common_ptr>(info));
}

void NoStart(j_decompress_ptr) {}

boolean Fill(j_decompress_ptr info) {
    Check& check = SourceCheck(info);
    if (check.held.data() != nullptr) {
        const std::size_t at = std::min<std::size_t>(std::size_t(check.offset), check.held.size());
        const std::size_t n = check.held.size() - at;
        if (n > 0) {
            check.offset += off_t(n);
            info->src->next_input_byte = reinterpret_cast<const JOCTET*>(check.held.data() + at);
            info->src->bytes_in_buffer = n;
            return TRUE;
        }
    }
    ssize_t n = 0;
    while (check.held.data() == nullptr &&
           (n = ::pread(check.fd, check.chunk, kChunk, check.offset)) < 0 && errno == EINTR) {
    }
    if (n <= 0) {
        // As libjpeg's own sources do: the end of the file is said, and an end marker given.
        WARNMS(info, JWRN_JPEG_EOF);
        info->src->next_input_byte = kFakeEnd;
        info->src->bytes_in_buffer = sizeof kFakeEnd;
        return TRUE;
    }
    check.offset += n;
    info->src->next_input_byte = check.chunk;
    info->src->bytes_in_buffer = std::size_t(n);
    return TRUE;
}

void Skip(j_decompress_ptr info, long count) {
    if (count <= 0) return;
    jpeg_source_mgr& source = *info->src;
    const auto inBuffer = static_cast<long>(source.bytes_in_buffer);
    if (count <= inBuffer) {
        source.next_input_byte += count;
        source.bytes_in_buffer -= std::size_t(count);
        return;
    }
    SourceCheck(info).offset += count - inBuffer;
    source.bytes_in_buffer = 0;
    Fill(info);
}

void NoEnd(j_decompress_ptr) {}

// Decodes every scan of the JPEG at check.fd; check.damage says the first damage found.
// Plain C inside: nothing here may need a destructor across the longjmp.
void Decode(Check& check) {
    jpeg_decompress_struct info;
    info.err = jpeg_std_error(&check.errors);
    check.errors.error_exit = Fail;
    check.errors.emit_message = Warn;
    if (setjmp(check.jump)) {
        jpeg_destroy_decompress(&info);
        return;
    }
    jpeg_create_decompress(&info);
    check.source.init_source = NoStart;
    check.source.fill_input_buffer = Fill;
    check.source.skip_input_data = Skip;
    check.source.resync_to_restart = jpeg_resync_to_restart;
    check.source.term_source = NoEnd;
    check.offset = 0;
    check.damage[0] = '\0';
    check.source.bytes_in_buffer = 0;
    check.source.next_input_byte = nullptr;
    info.src = &check.source;
    jpeg_read_header(&info, TRUE);
    // Every block's codes are read whatever the scale; at 1/8 each block gives one pixel.
    info.scale_num = 1;
    info.scale_denom = 8;
    info.dct_method = JDCT_IFAST;
    info.do_fancy_upsampling = FALSE;
    info.do_block_smoothing = FALSE;
    jpeg_start_decompress(&info);
    // libjpeg's own memory, which it frees however it leaves.
    JSAMPARRAY rows = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                                info.output_width * info.output_components, 1);
    while (info.output_scanline < info.output_height) jpeg_read_scanlines(&info, rows, 1);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
}

}  // namespace

std::string JpegDamage(int fd) {
    std::uint8_t head[2] = {};
    if (::pread(fd, head, sizeof head, 0) != sizeof head || head[0] != kMarker || head[1] != kSoi)
        return {};
    auto check = std::make_unique<Check>();
    check->fd = fd;
    Decode(*check);
    return check->damage;
}

std::string JpegDamage(std::string_view bytes) {
    if (bytes.size() < 2 || std::uint8_t(bytes[0]) != kMarker || std::uint8_t(bytes[1]) != kSoi)
        return {};
    auto check = std::make_unique<Check>();
    check->fd = -1;
    check->held = bytes;
    Decode(*check);
    return check->damage;
}

}  // namespace imaging
