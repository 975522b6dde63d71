// Whether a name that someone else gave stays within a folder, links followed.
#include "platform/path_within.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The kernel's own limit on the links one name may pass through.
constexpr int kMaxLinks = 40;

// The absolute path with every link on it followed, as far as its parts exist; the parts
// that do not exist kept as written. None when the links go round in a circle.
std::optional<fs::path> Resolved(fs::path path) {
    for (int links = 0;;) {
        fs::path done = path.root_path();
        bool followed = false;
        for (auto part = path.begin(); part != path.end() && !followed; ++part) {
            if (*part == path.root_path() || part->empty() || *part == ".") continue;
            if (*part == "..") {
                done = done.parent_path();
                continue;
            }
            const fs::path next = done / *part;
            std::error_code error;
            if (!fs::is_symlink(fs::symlink_status(next, error))) {
                done = next;
                continue;
            }
            const fs::path target = fs::read_symlink(next, error);
            if (error || ++links > kMaxLinks) return std::nullopt;
            fs::path rest = target.is_absolute() ? target : done / target;
            for (auto after = std::next(part); after != path.end(); ++after) rest /= *after;
            path = rest;
            followed = true;
        }
        if (!followed) return done;
    }
}

}  // namespace

bool StaysWithin(const fs::path& folder, const fs::path& name) {
    if (name.empty() || name.is_absolute() || name.native().find('\0') != std::string::npos)
        return false;
    if (std::find(name.begin(), name.end(), "..") != name.end()) return false;
    std::error_code error;
    const fs::path from = folder.empty() ? fs::current_path(error) : fs::absolute(folder, error);
    if (error) return false;
    const std::optional<fs::path> base = Resolved(from);
    const std::optional<fs::path> named = Resolved(from / name);
    if (!base || !named) return false;
    return std::mismatch(base->begin(), base->end(), named->begin(), named->end()).first ==
           base->end();
}
