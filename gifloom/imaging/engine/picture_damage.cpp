// Pictures whose data is damaged behind a good header: found once per file, refused unless
// their damage was let pass.
#include "gifloom/imaging/engine/picture_damage.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>

#include "gifloom/imaging/common/ImagingError.h"
#include "gifloom/imaging/engine/format_codes.h"
#include "gifloom/imaging/engine/png_damage.h"
#include "gifloom/imaging/engine/query_file.h"
#include "gifloom/imaging/jpeg/jpeg_damage.h"
#include "gifloom/imaging/jpeg/jpeg_end.h"

namespace imaging {
namespace {

// What a file's check found: the damage ("" for none), and the holds letting it pass.
struct Verdict {
    std::string damage;
    int letPass = 0;
};

// A file rewritten in place keeps its identity, and may keep its size: its time of change
// tells it apart.
using FileKey = std::tuple<dev_t, ino_t, off_t, std::int64_t>;

FileKey KeyOf(const RegularFile& file) {
    struct stat status {};
    std::int64_t changed = 0;
    if (::fstat(file.Descriptor(), &status) == 0)
        changed = std::int64_t(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
    return {file.Identity().device, file.Identity().inode, file.Size(), changed};
}

// A page is read again at its size each time it is shown or written; the file, whose
// identity each read checks, is checked once.
class Verdicts {
public:
    std::optional<Verdict> Find(const FileKey& key) {
        std::lock_guard lock(mutex_);
        const auto it = verdicts_.find(key);
        if (it == verdicts_.end()) return std::nullopt;
        return it->second;
    }
    void Keep(const FileKey& key, const std::string& damage) {
        std::lock_guard lock(mutex_);
        // Damage let pass stays known; whole files can be checked again.
        if (verdicts_.size() >= kFilesKept)
            std::erase_if(verdicts_, [](const auto& entry) { return entry.second.letPass == 0; });
        verdicts_[key].damage = damage;
    }
    // Adds a hold (+1) on the damage of a file already kept, or takes one away (-1).
    void LetPass(const FileKey& key, int holds) {
        std::lock_guard lock(mutex_);
        verdicts_[key].letPass += holds;
    }

private:
    static constexpr std::size_t kFilesKept = 4096;
    std::mutex mutex_;
    std::map<FileKey, Verdict> verdicts_;
};

Verdicts& Kept() {
    static Verdicts verdicts;
    return verdicts;
}

// The formats whose data is checked here, before every read of their pixels.
enum class Format { kJpeg, kPng };

std::optional<Format> CheckedFormat(const std::string& loader) {
    if (loader == "jpegload") return Format::kJpeg;
    if (loader == "pngload") return Format::kPng;
    return std::nullopt;
}

std::string DamageIn(const RegularFile& file, Format format, const std::string* whole) {
    if (format == Format::kPng)
        return PngDamage(
            whole ? *whole : file.Head(static_cast<std::size_t>(std::max<off_t>(file.Size(), 0))));
    if (whole) return JpegDamage(std::string_view(*whole));
    if (!JpegReachesItsEnd(file.Descriptor())) return "Premature end of JPEG file";
    return JpegDamage(file.Descriptor());
}

Verdict VerdictOf(const RegularFile& file, Format format, const std::string* whole = nullptr) {
    const FileKey key = KeyOf(file);
    if (std::optional<Verdict> known = Kept().Find(key)) return *known;
    Verdict verdict{DamageIn(file, format, whole)};
    Kept().Keep(key, verdict.damage);
    return verdict;
}

[[noreturn]] void Refuse(const std::string& path, const std::string& damage) {
    throw ImagingError("The picture \"" + path + "\" is truncated or corrupt (" + damage + ").");
}

}  // namespace

void CheckPictureData(const RegularFile& file, const std::string& path, const std::string& loader,
                      const std::string* whole) {
    const std::optional<Format> format = CheckedFormat(loader);
    if (!format) return;
    const Verdict verdict = VerdictOf(file, *format, whole);
    if (!verdict.damage.empty() && verdict.letPass == 0) Refuse(path, verdict.damage);
}

void CheckLoadedPictureData(const FileIdentity& identity, off_t size, const std::string& path,
                            const std::string& loader, const std::string* whole) {
    if (!CheckedFormat(loader)) return;
    const RegularFile file(path);
    if (file.IsOpen() && file.Identity() == identity && file.Size() == size)
        CheckPictureData(file, path, loader, whole);
}

bool IsDataChecked(const std::string& loader) {
    return CheckedFormat(loader).has_value();
}

bool DamageLetPass(const RegularFile& file) {
    const std::optional<Verdict> known = Kept().Find(KeyOf(file));
    return known && known->letPass > 0;
}

KeptDamage LetDamagePass(const std::string& path, int formatCode) {
    if (formatCode != kFormatJpeg && formatCode != kFormatPng) return {};
    const RegularFile file(path);
    if (!file.IsOpen()) return {};
    KeptDamage kept{VerdictOf(file, formatCode == kFormatPng ? Format::kPng : Format::kJpeg).damage,
                    nullptr};
    if (kept.damage.empty()) return kept;
    const FileKey key = KeyOf(file);
    Kept().LetPass(key, +1);
    kept.hold =
        std::shared_ptr<const void>(nullptr, [key](const void*) { Kept().LetPass(key, -1); });
    return kept;
}

}  // namespace imaging
