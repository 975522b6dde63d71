// Opening picture files through libvips: the checks that every load and query share.
#include "gifloom/imaging/engine/picture_file.h"

#include <gmodule.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "gifloom/imaging/common/ImagingError.h"
#include "gifloom/imaging/common/compressed_magic.h"
#include "gifloom/imaging/common/still_picture_brand.h"
#include "gifloom/imaging/engine/PictureEngine.h"
#include "gifloom/imaging/engine/describe_gif.h"
#include "gifloom/imaging/engine/jxl_whole.h"
#include "gifloom/imaging/engine/picture_damage.h"
#include "gifloom/imaging/flashpix/flashpix_reader.h"
#include "gifloom/imaging/gif/gif_index.h"
#include "gifloom/imaging/jpeg/jpeg_scans.h"
#include "platform/RegularFile.h"
#include "platform/ascii_case.h"
#include "platform/worker_count.h"

namespace imaging {
namespace {

namespace fs = std::filesystem;

// The libvips loaders that read pictures; others (CSV, matrices, raw, scientific and
// slide formats, documents) would "load" files that are no picture to a user.
struct LoaderRule {
    const char* classPart;  // part of the loader's class name
    int formatCode;
    bool paged;  // takes the page and n options
};
constexpr LoaderRule kLoaders[] = {
    {"LoadJpeg", kFormatJpeg, false}, {"LoadPng", kFormatPng, false},
    {"LoadNsgif", kFormatGif, true},  {"LoadGif", kFormatGif, true},
    {"LoadTiff", kFormatTiff, true},  {"LoadWebp", kFormatOther, true},
    {"LoadHeif", kFormatOther, true}, {"LoadJp2k", kFormatOther, false},
    {"LoadJxl", kFormatOther, false}, {"LoadMagick", kFormatBmp, false},
    {"LoadPpm", kFormatOther, false}, {"LoadSvg", kFormatOther, false},
};

// Formats met among pictures that we do not read, so that the message can say which.
struct Signature {
    std::size_t offset;
    std::string bytes;
    const char* name;
};
const Signature kForeignSignatures[] = {
    {8, "AVI ", "an AVI movie"},
    {8, "WAVE", "a WAVE sound"},
    {4, "ftypqt", "a QuickTime movie"},
    {4, "ftyp", "an MPEG-4 movie"},
    {0, std::string("\x00\x00\x01\xBA", 4), "an MPEG movie"},
    {0, std::string("\x00\x00\x01\xB3", 4), "an MPEG movie"},
    {0, "%PDF", "a PDF document"},
    {0, "8BPS", "a Photoshop document"},
    {0, std::string("\xD0\xCF\x11\xE0", 4), "a compound document"},
};

std::string LowerExtension(const std::string& path) {
    return LowerAscii(fs::path(path).extension().string());
}

// The first bytes of a file, enough for every signature the checks below look for.
constexpr std::size_t kHeadBytes = 16;

[[noreturn]] void ThrowReplaced(const std::string& path) {
    throw ImagingError("The file \"" + path + "\" was replaced by another since it was opened.");
}

[[noreturn]] void ThrowUnopened(const std::string& path, const RegularFile& file) {
    if (file.IsFolder()) throw ImagingError("\"" + path + "\" is a folder, not a picture.");
    if (file.IsOtherKind()) throw ImagingError("\"" + path + "\" is not a picture file.");
    if (file.Error() == ENOENT || file.Error() == ENOTDIR)
        throw ImagingError("Cannot find the file \"" + path + "\".");
    // A pinned name that names another file than the one checked (platform/pinned_names.h).
    if (file.Error() == ESTALE) ThrowReplaced(path);
    throw ImagingError("Cannot open the file \"" + path + "\" for reading.");
}

// Opened, not merely looked at: a pipe or a device would be read for ever, and one put in
// the file's place after a look would still be opened. Every later check and read goes
// through this descriptor.
std::shared_ptr<const RegularFile> CheckReadableFile(const std::string& path) {
    auto file = std::make_shared<const RegularFile>(path);
    if (!file->IsOpen()) ThrowUnopened(path, *file);
    if (file->Size() == 0) throw ImagingError("The file \"" + path + "\" is empty.");
    return file;
}

// For the few loaders that take a name only: path must still name the file checked.
void CheckStillNames(const std::string& path, const FileIdentity& identity) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 ||
        FileIdentity{status.st_dev, status.st_ino} != identity)
        ThrowReplaced(path);
}

// Options on their way to a libvips call, which frees them; a refusal before the call
// frees them here instead.
using OwnedOptions = std::unique_ptr<vips::VOption>;

vips::VSource SourceOf(const RegularFile& file) {
    return vips::VSource::new_from_descriptor(file.Descriptor());
}

// Whether libvips reads loader's format ("jpegload") from a descriptor; ImageMagick's
// loader, for one, takes only a name.
bool ReadsFromDescriptor(const std::string& loader) {
    return vips_type_find("VipsOperation", (loader + "_source").c_str()) != 0;
}

[[noreturn]] void ThrowForeign(const std::string& path, const char* kind) {
    throw ImagingError("\"" + path + "\" is " + kind + ", a format that is not supported.");
}

// Movies and documents are refused from their signature before any loader sees them:
// a general-purpose loader would hand them to outside programs. Compressed files go first,
// by their own magic, whatever their header's later bytes spell (a gzip's time and name can
// spell a HEIF brand): looking for a loader would hand them to the FITS library, which
// unpacks them whole into memory, trusting the size written in them (gigabytes for a file of
// a few bytes).
void CheckForeignSignature(const std::string& path, const std::string& head) {
    if (const char* kind = CompressedKind(head)) ThrowForeign(path, kind);
    if (IsStillPictureBrand(head)) return;
    for (const Signature& s : kForeignSignatures) {
        if (head.size() >= s.offset + s.bytes.size() &&
            head.compare(s.offset, s.bytes.size(), s.bytes) == 0)
            ThrowForeign(path, s.name);
    }
}

[[noreturn]] void ThrowNotAPicture(const std::string& path) {
    throw ImagingError("\"" + path + "\" is not a picture file, or its format is unknown.");
}

bool NeedsStream(const std::string& path) {
    return !path.empty() && path.back() == ']';
}

bool IsListed(std::string_view loaderClass) {
    for (const LoaderRule& rule : kLoaders)
        if (loaderClass.find(rule.classPart) != std::string_view::npos) return true;
    return false;
}

// Every loader not listed above is blocked, so that nothing libvips runs on our behalf (a
// thumbnail, a load by name) can reach one; called again once the modules have added theirs.
void BlockUnlistedLoaders() {
    vips_class_map_all(
        g_type_from_name("VipsForeignLoad"),
        [](VipsObjectClass* loader, void*) -> void* {
            const char* name = G_OBJECT_CLASS_NAME(loader);
            vips_operation_block_set(name, !IsListed(name));
            return nullptr;
        },
        nullptr);
}

// Loads libvips's modules, once: their loaders register themselves as they load.
void LoadVipsModules() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (!g_module_supported()) return;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(GIFLOOM_VIPS_MODULE_DIR, ec)) {
            if (entry.path().extension() != ".so") continue;
            // Modules make types, which can never go again.
            if (GModule* module = g_module_open(entry.path().c_str(), G_MODULE_BIND_LAZY))
                g_module_make_resident(module);
        }
        BlockUnlistedLoaders();
    });
}

// The listed loader that reads only by name and takes path, or null.
const char* FindLoaderByName(const std::string& path) {
    constexpr const char* kByName[] = {"magickload"};
    for (const char* loader : kByName) {
        const GType type = vips_type_find("VipsForeignLoad", loader);
        const bool takes = type != 0 && vips_foreign_is_a(loader, path.c_str());
        vips_error_clear();
        if (takes) return g_type_name(type);
    }
    return nullptr;
}

// The loader libvips picks from the bytes it reads through source, or null.
const char* FindLoaderName(const vips::VSource& source) {
    const char* found = vips_foreign_find_load_source(source.get_source());
    vips_error_clear();
    return found;
}

// The loader that reads file (path only names it), and whether it reads it by name.
std::pair<const LoaderRule*, bool> FindLoader(const std::string& path, const RegularFile& file,
                                              const std::string& head) {
    // The built-in loaders come first; only a file none of them reads needs the modules.
    const char* found = nullptr;
    try {
        const vips::VSource source = SourceOf(file);
        found = FindLoaderName(source);
        if (!found) {
            LoadVipsModules();
            found = FindLoaderName(source);
        }
    } catch (const vips::VError&) {
        // A descriptor that cannot be shared (none left) is no sign of the file's format.
        vips_error_clear();
        throw ImagingError("Cannot open the file \"" + path + "\" for reading.");
    }
    // Only then the one listed loader that reads by name alone, ImageMagick's (BMP): asking
    // every loader would have the unlisted ones open the file with their own libraries.
    // A name ending in "]" would be read as loader options.
    bool byName = false;
    if (!found && !NeedsStream(path)) {
        found = FindLoaderByName(path);
        byName = found != nullptr;
    }
    if (!found) {
        // Said plainly: such a picture is not broken, only not readable on this system.
        if (IsStillPictureBrand(head) || head.starts_with("\xFF\x0A") ||
            head.starts_with(std::string("\0\0\0\x0CJXL ", 8)))
            throw ImagingError("\"" + path +
                               "\" is a HEIF, AVIF or JPEG XL picture, which the picture library "
                               "of this system does not read.");
        ThrowNotAPicture(path);
    }
    const std::string name = found;
    // ImageMagick reads many formats, some through outside programs: only BMP goes there.
    if (name.find("LoadMagick") != std::string::npos && !head.starts_with("BM"))
        throw ImagingError("\"" + path + "\" is in a picture format that is not supported.");
    for (const LoaderRule& rule : kLoaders)
        if (name.find(rule.classPart) != std::string::npos) return {&rule, byName};
    // libvips names its loaders after the format: "csvload" reads CSV.
    const char* nickname = vips_nickname_find(g_type_from_name(found));
    std::string format = nickname ? nickname : "unknown";
    if (format.ends_with("_source")) format.resize(format.size() - 7);
    if (format.ends_with("load")) format.resize(format.size() - 4);
    format = UpperAscii(format);
    throw ImagingError("\"" + path + "\" is in a format that is not supported (" + format + ").");
}

int PageCountOf(const vips::VImage& image) {
    if (vips_image_get_typeof(image.get_image(), "n-pages") == 0) return 1;
    return std::max(1, image.get_int("n-pages"));
}

void CheckSize(const std::string& path, const OpenedFile& file) {
    // The orientation only swaps the sides; the bounds are checked on the upright size.
    const long long pixels = static_cast<long long>(file.width) * file.height;
    if (file.width <= 0 || file.height <= 0 || pixels > kMaxPixels || file.pageCount > kMaxPages)
        throw ImagingError("The picture \"" + path + "\" is too large (" +
                           std::to_string(file.width) + " x " + std::to_string(file.height) +
                           " pixels, " + std::to_string(file.pageCount) +
                           (file.pageCount == 1 ? " page)." : " pages)."));
}

// A progressive JPEG's scans are counted before libvips decodes any: the decode's cost grows
// with the scan count times the picture's blocks, which the file's size does not bound.
// Returns the bytes counted, which a small view of the picture can be cut from.
std::shared_ptr<const std::string> CheckJpegScans(const std::string& path,
                                                  const RegularFile& file) {
    auto bytes = std::make_shared<const std::string>(
        file.Head(static_cast<std::size_t>(std::max<off_t>(file.Size(), 0))));
    const std::optional<int> scans = ProgressiveScanCount(*bytes);
    if (scans && *scans > kMaxProgressiveScans)
        throw ImagingError("The picture \"" + path + "\" has too many scans (more than " +
                           std::to_string(kMaxProgressiveScans) + ") to be decoded.");
    return bytes;
}

// libvips reads no FlashPix: our own reader gives the picture, tile by tile.
OpenedFile OpenFlashPixFile(const std::string& path, const FileIdentity& identity) {
    OpenedFile file;
    file.image = OpenFlashPix(path, identity);
    file.loader = kFlashPixLoader;
    file.formatCode = kFormatFlashPix;
    file.width = file.image.width();
    file.height = file.image.height();
    CheckSize(path, file);
    return file;
}

// The file's picture through its descriptor, or, for a loader that takes only a name, by
// path while it still names the file.
vips::VImage Load(const RegularFile& file, const std::string& path, bool byName,
                  vips::VOption* options) {
    OwnedOptions owned(options);
    if (!byName) {
        const vips::VSource source = SourceOf(file);
        return vips::VImage::new_from_source(source, "", owned.release());
    }
    CheckStillNames(path, file.Identity());
    vips::VImage image = vips::VImage::new_from_file(path.c_str(), owned.release());
    CheckStillNames(path, file.Identity());
    return image;
}

vips::VOption* LoadOptions(const RegularFile& file) {
    return vips::VImage::option()->set("access", VIPS_ACCESS_RANDOM)->set("fail_on", FailOn(file));
}

}  // namespace

void StartVips() {
    static std::once_flag once;
    std::call_once(once, [] {
        // libvips would load its modules (ImageMagick, PDF, HEIF, JPEG XL, slides) at start,
        // which costs more than all its built-in loaders together and serves only a few
        // formats: they are loaded once a file needs them. VIPSHOME names libvips's home;
        // one without modules keeps them out.
        const char* home = std::getenv("VIPSHOME");
        const std::string userHome = home ? home : "";
        ::setenv("VIPSHOME", "/nonexistent/gifloom-loads-modules-itself", 1);
        const bool failed = VIPS_INIT("gifloom");
        if (home)
            ::setenv("VIPSHOME", userHome.c_str(), 1);
        else
            ::unsetenv("VIPSHOME");
        if (failed) throw ImagingError("The picture library could not start.");
        BlockUnlistedLoaders();
        // Cached operations would keep whole decoded pictures alive between calls.
        vips_cache_set_max_mem(32 * 1024 * 1024);
        // Failures reach the caller as ImagingError; libvips's own warnings would only
        // repeat them on stderr.
        g_log_set_handler(
            "VIPS", G_LOG_LEVEL_WARNING,
            [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
    });
}

void ShareCoresAmong(int jobs) {
    StartVips();
    vips_concurrency_set(std::max(1, WorkerCount() / std::max(jobs, 1)));
}

std::unique_ptr<const RegularFile> OpenAgain(const std::string& path,
                                             const FileIdentity& identity) {
    auto file = std::make_unique<const RegularFile>(path);
    if (file->IsOpen() && file->Identity() != identity) ThrowReplaced(path);
    if (!file->IsOpen()) ThrowUnopened(path, *file);
    return file;
}

vips::VImage ThumbnailOf(const RegularFile& file, const std::string& path,
                         const std::string& loader, int page, int width, vips::VOption* options) {
    // libvips's thumbnail of a source hands its own fail_on to no loader: the loader is told
    // itself, so that a truncated file still fails rather than shows grey.
    OwnedOptions owned(options);
    const bool letPass = DamageLetPass(file);
    owned->set("fail_on", FailOn(file));
    std::string loaderOptions = letPass ? "fail_on=none" : "fail_on=truncated";
    if (page >= 0) loaderOptions += ",page=" + std::to_string(page);
    if (ReadsFromDescriptor(loader)) {
        const vips::VSource source = SourceOf(file);
        return vips::VImage::thumbnail_source(
            source, width, owned.release()->set("option_string", loaderOptions.c_str()));
    }
    CheckStillNames(path, file.Identity());
    vips::VImage image = vips::VImage::thumbnail(path.c_str(), width, owned.release());
    CheckStillNames(path, file.Identity());
    return image;
}

std::string LoaderOf(const vips::VImage& image) {
    if (vips_image_get_typeof(image.get_image(), "vips-loader") == 0) return {};
    std::string loader = image.get_string("vips-loader");
    if (loader.ends_with("_source")) loader.resize(loader.size() - 7);
    return loader;
}

int OrientationOf(const vips::VImage& image) {
    if (vips_image_get_typeof(image.get_image(), VIPS_META_ORIENTATION) == 0) return 1;
    const int orientation = image.get_int(VIPS_META_ORIENTATION);
    return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

vips::VImage Upright(vips::VImage image, int orientation) {
    // Each tag is a quarter turn clockwise (or none, or a half) and then, for the
    // mirrored ones, a flip left to right.
    struct Turn {
        VipsAngle angle;
        bool flip;
    };
    static constexpr Turn kTurns[] = {
        {VIPS_ANGLE_D0, false},  {VIPS_ANGLE_D0, true},    {VIPS_ANGLE_D180, false},
        {VIPS_ANGLE_D180, true}, {VIPS_ANGLE_D90, true},   {VIPS_ANGLE_D90, false},
        {VIPS_ANGLE_D270, true}, {VIPS_ANGLE_D270, false},
    };
    if (vips_image_get_typeof(image.get_image(), VIPS_META_ORIENTATION) != 0) {
        image = image.copy();
        image.remove(VIPS_META_ORIENTATION);
    }
    if (orientation < 1 || orientation > 8) return image;
    const Turn turn = kTurns[orientation - 1];
    if (turn.angle != VIPS_ANGLE_D0) image = image.rot(turn.angle);
    if (turn.flip) image = image.flip(VIPS_DIRECTION_HORIZONTAL);
    return image;
}

OpenedFile OpenPictureFile(const std::string& path, bool allPages) {
    StartVips();
    OpenedFile file;
    file.held = CheckReadableFile(path);
    const RegularFile& held = *file.held;
    file.bytes = static_cast<std::uint64_t>(held.Size());
    const std::string head = held.Head(kHeadBytes);
    if (LowerExtension(path) == ".fpx" || IsFlashPixFile(path, held.Identity(), head)) {
        OpenedFile flashPix = OpenFlashPixFile(path, held.Identity());
        flashPix.held = std::move(file.held);
        flashPix.bytes = file.bytes;
        return flashPix;
    }
    CheckForeignSignature(path, head);
    const auto [rule, byName] = FindLoader(path, held, head);
    file.formatCode = rule->formatCode;
    if (file.formatCode == kFormatGif) {
        file.gif = OpenGif(held.Descriptor(), path);
        file.loader = "gifload";
        file.pageCount = static_cast<int>(file.gif->frames.size());
        file.loopsForEver = file.gif->loopsForEver;
        file.width = file.gif->width;
        file.height = file.gif->height;
        return file;
    }
    try {
        file.image = Load(held, path, byName, LoadOptions(held));
        file.loader = LoaderOf(file.image);
        if (file.formatCode == kFormatJpeg &&
            vips_image_get_typeof(file.image.get_image(), "interlaced") != 0 &&
            file.image.get_int("interlaced") != 0)
            file.scannedBytes = CheckJpegScans(path, held);
        file.pageCount = rule->paged ? PageCountOf(file.image) : 1;
        // libvips reads the loop block's count as "loop": 0 for ever, 1 when there is none.
        file.loopsForEver = file.formatCode == kFormatGif &&
                            vips_image_get_typeof(file.image.get_image(), "loop") != 0 &&
                            file.image.get_int("loop") == 0;
        file.orientation = OrientationOf(file.image);
        const bool turned = TurnsQuarter(file.orientation);
        file.width = turned ? file.image.height() : file.image.width();
        file.height = turned ? file.image.width() : file.image.height();
        CheckSize(path, file);
        // After the size check: a picture refused for its pixels is not decoded first.
        if (file.loader == "jxlload" && !JxlIsWhole(held))
            throw ImagingError(
                "The picture \"" + path +
                "\" is truncated or corrupt (JPEG XL: its data ends before its pictures do).");
        if (allPages && rule->paged && file.pageCount > 1) {
            // The first page's reader goes before the next reads through the same descriptor.
            file.image = vips::VImage();
            file.image = Load(held, path, byName, LoadOptions(held)->set("n", -1));
        }
    } catch (const vips::VError& e) {
        ThrowVipsError(path, e);
    }
    return file;
}

}  // namespace imaging
