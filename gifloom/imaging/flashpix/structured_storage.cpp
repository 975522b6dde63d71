// Structured storage files (compound documents), read through libgsf: streams by path.
#include "gifloom/imaging/flashpix/structured_storage.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

#include <gsf/gsf.h>

namespace imaging {
namespace {

void StartGsf() {
    static std::once_flag once;
    std::call_once(once, [] {
        gsf_init();
        // A damaged file reaches the caller as an error; libgsf's own complaints about
        // it would only repeat that on stderr.
        for (const char* domain : {"libgsf:msole", "libgsf"})
            g_log_set_handler(
                domain, static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
                [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
        // Its reader of compound files warns without a domain of its own; only those
        // warnings are dropped, every other one is shown as before.
        g_log_set_handler(
            nullptr, G_LOG_LEVEL_WARNING,
            [](const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer data) {
                if (!g_str_has_prefix(message, "Unable to get child"))
                    g_log_default_handler(domain, level, message, data);
            },
            nullptr);
    });
}

// path opened for libgsf as a regular file (a pipe is never waited on), refused unless it is
// the file of identity; null when it cannot be opened. Each storage reads through a file of
// its own, so that readers on several threads never move each other's position.
GsfInput* OpenFile(const std::string& path, const std::optional<FileIdentity>& identity) {
    const RegularFile file(path);
    if (file.IsOpen() && identity && file.Identity() != *identity)
        throw FileFault("it was replaced by another file since it was opened");
    const int fd = file.IsOpen() ? ::fcntl(file.Descriptor(), F_DUPFD_CLOEXEC, 0) : -1;
    if (fd < 0) return nullptr;
    FILE* stream = ::fdopen(fd, "rb");
    if (!stream) {
        ::close(fd);
        return nullptr;
    }
    // libgsf closes the stream with the input.
    GsfInput* input = gsf_input_stdio_new_FILE(path.c_str(), stream, FALSE);
    if (!input) std::fclose(stream);
    return input;
}

}  // namespace

void StreamRelease::operator()(GsfInput* stream) const {
    if (stream) g_object_unref(stream);
}

StructuredStorage::StructuredStorage(const std::string& path,
                                     std::shared_ptr<const std::string> bytes,
                                     std::optional<FileIdentity> identity)
    : bytes_(std::move(bytes)) {
    StartGsf();
    GError* error = nullptr;
    if (bytes_)
        file_.reset(gsf_input_memory_new(reinterpret_cast<const guint8*>(bytes_->data()),
                                         static_cast<gsf_off_t>(bytes_->size()), FALSE));
    else
        file_.reset(OpenFile(path, identity));
    g_clear_error(&error);
    if (!file_) throw FileFault("the file cannot be opened");
    root_.reset(reinterpret_cast<GsfInput*>(gsf_infile_msole_new(file_.get(), &error)));
    g_clear_error(&error);
    if (!root_) throw ForeignFile("it is no structured storage file");
}

std::array<std::uint8_t, 16> StructuredStorage::RootClass() const {
    std::array<std::uint8_t, 16> id{};
    if (!gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(root_.get()), id.data())) id.fill(0);
    return id;
}

Stream StructuredStorage::Open(std::initializer_list<std::string> names) const {
    Stream node;
    GsfInput* parent = root_.get();
    for (const std::string& name : names) {
        if (!GSF_IS_INFILE(parent)) return nullptr;
        node.reset(gsf_infile_child_by_name(GSF_INFILE(parent), name.c_str()));
        if (!node) return nullptr;
        parent = node.get();
    }
    return node;
}

std::string StructuredStorage::ReadAll(GsfInput* stream, const std::string& what) const {
    const gsf_off_t size = gsf_input_size(stream);
    if (size < 0 || size > gsf_input_size(file_.get()))
        throw FileFault("the " + what + " is damaged");
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (!ReadAt(stream, 0, bytes)) throw FileFault("the " + what + " is cut short");
    return bytes;
}

bool StructuredStorage::ReadAt(GsfInput* stream, std::uint64_t offset, std::string& bytes) {
    if (bytes.empty()) return true;
    return gsf_input_seek(stream, static_cast<gsf_off_t>(offset), G_SEEK_SET) == FALSE &&
           gsf_input_read(stream, bytes.size(), reinterpret_cast<guint8*>(bytes.data())) != nullptr;
}

std::int64_t StructuredStorage::SizeOf(GsfInput* stream) {
    return gsf_input_size(stream);
}

}  // namespace imaging
