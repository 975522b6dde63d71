// Applying the defaults file RegInit.dat to HKEY_LOCAL_MACHINE.
#include "lumireset/registry/restore_defaults.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include "lumireset/registry/RegistryAccess.h"
#include "platform/registry/RegistryTransaction.h"

namespace {

// Applies a binary file of fixed-size records to keys under HKEY_LOCAL_MACHINE within one
// RegistryTransaction. Each entry is a four-byte type, low byte first, and then a Record, 787
// bytes together. RestoreDefaults reads them in turn, Apply writes each through CRegistryAccess,
// and the commit comes only if no read failed.
constexpr std::size_t kTextField = 261;
constexpr DWORD kTypeString = 1;
constexpr DWORD kTypeNumber = 4;

struct Record {
    char keyPath[kTextField];
    char valueName[kTextField];
    char valueData[kTextField];
};
// Three char arrays of 261 leave no padding, so file bytes can be read straight into the struct.
static_assert(sizeof(Record) == 783);

// Reads up to size bytes, across short reads; the count read, or -1 on an error.
ssize_t ReadUpTo(int fd, void* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = read(fd, static_cast<char*>(buffer) + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

std::optional<std::string> TextOf(const char (&field)[kTextField]) {
    // The search stops at the field's end, so a field without a NUL gives nothing and does not run
    // into the next.
    const void* end = std::memchr(field, '\0', kTextField);
    if (!end) return std::nullopt;
    return std::string(field, static_cast<const char*>(end));
}

void Apply(DWORD type, const Record& record) {
    // Records of another type, or with an unterminated name, are skipped and reading goes on.
    if (type != kTypeString && type != kTypeNumber) return;
    const auto keyPath = TextOf(record.keyPath);
    const auto valueName = TextOf(record.valueName);
    if (!keyPath || !valueName) return;
    const CRegistryAccess key(MachineAbsolute, keyPath->c_str());
    if (type == kTypeNumber) {
        const auto* b = reinterpret_cast<const unsigned char*>(record.valueData);
        // The number is the field's first four bytes, low byte first; no NUL is needed.
        key.SetDword(*valueName, b[0] | b[1] << 8 | b[2] << 16 | DWORD{b[3]} << 24);
    } else if (const auto text = TextOf(record.valueData)) {
        key.SetString(*valueName, *text);
    }
}

}  // namespace

bool RestoreDefaults(const std::string& filePath) {
    // O_CREAT turns a missing file into an empty one, which holds no records.
    const int fd = open(filePath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    RegistryTransaction group(HKEY_LOCAL_MACHINE);
    if (group.Status() != ERROR_SUCCESS) {
        close(fd);
        return false;
    }
    bool readable = true;
    while (true) {
        unsigned char typeBytes[4];
        Record record;
        const ssize_t typeRead = ReadUpTo(fd, typeBytes, sizeof typeBytes);
        const ssize_t recordRead =
            typeRead == sizeof typeBytes ? ReadUpTo(fd, &record, sizeof record) : 0;
        if (typeRead < 0 || recordRead < 0) readable = false;
        // A short or absent entry ends the loop; only a read error clears readable.
        if (recordRead != sizeof record) break;
        Apply(typeBytes[0] | typeBytes[1] << 8 | typeBytes[2] << 16 | DWORD{typeBytes[3]} << 24,
              record);
    }
    close(fd);
    // A file that could not be read to its end is not applied in part.
    return readable && group.Commit() == ERROR_SUCCESS;
}
