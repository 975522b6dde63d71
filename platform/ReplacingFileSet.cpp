// Files put in place together, after all of them are whole.
#include "platform/ReplacingFileSet.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <set>

namespace {

// Descriptors the set may keep, from a soft limit raised to the hard one, with room left for
// what else the program opens.
std::size_t DescriptorBudget() {
    struct rlimit limit {};
    // A limit that can't be read gives a budget of 0, so Done() stages each file at once.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        ::getrlimit(RLIMIT_NOFILE, &limit);
    }
    constexpr rlim_t kKeptFree = 256;
    // Capped at 1048576, which also tames an unlimited setting. A limit of 1024 leaves 768
    // descriptors; at 256 or below the unsigned subtraction is skipped, as it could wrap.
    const rlim_t usable = std::min<rlim_t>(limit.rlim_cur, 1 << 20);
    return usable > kKeptFree ? static_cast<std::size_t>(usable - kKeptFree) : 0;
}

// Descriptors kept by every set of the process: sets made at once (several files of one
// command) share the one budget, which each alone would otherwise take whole.
std::atomic<std::size_t> keptInProcess{0};

// The folders of a set's files locked against other sets put in place there at the same
// time, so that two runs into one folder place their files one after the other and never
// mix them. Locked in order of name, so that two sets over the same folders cannot wait on
// each other. A folder that cannot be locked (a network file system's) is placed unlocked.
class FolderLocks {
public:
    explicit FolderLocks(const std::vector<std::string>& targets) {
        std::set<std::string> folders;
        for (const std::string& target : targets) {
            const std::size_t slash = target.rfind('/');
            folders.insert(slash == std::string::npos ? "." : target.substr(0, slash + 1));
        }
        for (const std::string& folder : folders) {
            const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) continue;
            int locked;
            do locked = ::flock(fd, LOCK_EX);
            while (locked != 0 && errno == EINTR);
            fds_.push_back(fd);
        }
    }
    ~FolderLocks() {
        for (const int fd : fds_) ::close(fd);
    }
    FolderLocks(const FolderLocks&) = delete;
    FolderLocks& operator=(const FolderLocks&) = delete;

private:
    std::vector<int> fds_;
};

}  // namespace

ReplacingFileSet::ReplacingFileSet(std::vector<std::string> targets, bool replace)
    : targets_(std::move(targets)),
      replace_(replace),
      files_(targets_.size()),
      budget_(DescriptorBudget()) {}

ReplacingFileSet::~ReplacingFileSet() {
    keptInProcess -= open_;
}

ReplacingFile& ReplacingFileSet::Open(std::size_t i) {
    // The vector got its full size in the constructor, so threads opening different indices touch
    // separate elements and need no lock.
    files_[i] = std::make_unique<ReplacingFile>(targets_[i]);
    return *files_[i];
}

std::error_code ReplacingFileSet::Done(std::size_t i) {
    ReplacingFile& file = *files_[i];
    if (file.Error()) return file.Error();
    {
        std::lock_guard lock(mutex_);
        std::size_t kept = keptInProcess.load();
        while (kept < budget_ && !keptInProcess.compare_exchange_weak(kept, kept + 1)) {
        }
        if (kept < budget_) {
            ++open_;
            return {};
        }
    }
    return file.Stage();
}

std::error_code ReplacingFileSet::Commit(std::size_t* failed) {
    std::size_t at = 0;
    const auto fail = [&](std::error_code error) {
        if (failed) *failed = at;
        return error;
    };
    for (at = 0; at < files_.size(); ++at)
        if (!files_[at] || !files_[at]->Created()) return fail({EINVAL, std::generic_category()});
    const FolderLocks locks(targets_);
    if (replace_) {
        // Everything that can fail comes before the first file is replaced, and a signal
        // then waits for the last: the set is replaced whole, never in part.
        for (at = 0; at < files_.size(); ++at)
            if (const std::error_code error = files_[at]->Stage()) return fail(error);
        const SignalsHeld held;
        for (at = 0; at < files_.size(); ++at)
            if (const std::error_code error = files_[at]->Commit()) return fail(error);
        return {};
    }
    std::vector<ScratchId> placed;
    std::error_code failure;
    for (at = 0; at < files_.size(); ++at) {
        const SignalsHeld held;
        if ((failure = files_[at]->CommitAsNew())) break;
        placed.push_back(RegisterScratch(targets_[at]));
    }
    if (failure) {
        if (failed) *failed = at;
        const SignalsHeld held;
        for (std::size_t i = 0; i < placed.size(); ++i) ::unlink(targets_[i].c_str());
    }
    for (const ScratchId id : placed) UnregisterScratch(id);
    return failure;
}
