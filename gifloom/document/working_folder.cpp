// The working folder, name reservation in it, and copying a picture to its working copy.
#include "gifloom/document/working_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/RegularFile.h"
#include "platform/ReplacingFile.h"
#include "platform/temp_names.h"
#include "platform/write_all.h"

namespace {

bool CopyBytes(int in, int out) {
    char buffer[1 << 16];
    while (true) {
        const ssize_t got = read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        if (WriteAll(out, buffer, static_cast<std::size_t>(got))) return false;
    }
}

}  // namespace

// The temporary folder may be shared with other users (/tmp): a Lumicrate that one of them
// made is not the suite's, and pictures are not put where someone else controls them.
std::string WorkingFolder() {
    const std::string temp = GetTempPath();
    const std::string lumicrate = temp + "Lumicrate";
    struct stat status {};
    if (lstat(lumicrate.c_str(), &status) == 0 && status.st_uid == geteuid()) return lumicrate;
    return temp;
}

std::string ReserveWorkingName(const std::string& prefix) {
    return GetTempFileName(WorkingFolder(), prefix);
}

std::string MakeWorkingCopyName() {
    std::string name = ReserveWorkingName("Tmp");
    if (name.size() < 3) return {};
    name.replace(name.size() - 3, 3, "fpx");
    return name;
}

bool CopyFileReplacing(const std::string& from, const std::string& to) {
    const RegularFile in(from);
    if (!in.IsOpen()) return false;
    // Private, like the placeholder beside it: the working folder may be shared with others.
    ReplacingFile out(to, 0600);
    return out.Created() && CopyBytes(in.Descriptor(), out.Descriptor()) && !out.Commit();
}
