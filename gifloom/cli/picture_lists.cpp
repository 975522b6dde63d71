// The pictures a --from list names, read from a file or standard input within fixed bounds.
#include "gifloom/cli/picture_lists.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include "gifloom/animation/animation.h"
#include "platform/RegularFile.h"
#include "platform/bounded_read.h"

namespace cli {
namespace {

// Reads a list in one pass and appends its names to the caller's vector. AppendListedNames feeds
// chunks to a NameSplitter, which holds bytes back until the separator is known, then cuts names
// that may run across chunks. Finish must follow the last chunk, since it settles a still open
// separator and gives out the last name. Refusals are exceptions, and names appended before one
// stay in the vector.
constexpr char kNul = '\0';

// Splits a list into names as its bytes arrive. Which separator a list uses is known at its
// first NUL, or once more bytes than a name may have came without one: a NUL after them is
// in no list.
class NameSplitter {
public:
    NameSplitter(const std::string& list, std::vector<std::string>& names)
        : list_(list), names_(names) {}

    // Without a NUL, find gives npos, the largest value, so the first test fails. A NUL at index
    // 4096 still decides, as it may end a name of exactly 4096 bytes; 4097 bytes without one make
    // a list of lines.
    void Take(std::string_view bytes) {
        if (separator_) return Split(bytes);
        pending_.append(bytes);
        if (pending_.find(kNul) <= kMaxListedNameBytes)
            Decide(kNul);
        else if (pending_.size() > kMaxListedNameBytes)
            Decide('\n');
    }

    void Finish() {
        if (!separator_) Decide('\n');
        Emit();
    }

private:
    void Decide(char separator) {
        separator_ = separator;
        // Split appends to pending_, so the held bytes are moved out first; otherwise they would
        // be added to themselves.
        const std::string held = std::move(pending_);
        pending_.clear();
        Split(held);
    }

    void Split(std::string_view bytes) {
        if (*separator_ == '\n' && bytes.find(kNul) != std::string_view::npos)
            throw UnusableList(list_, "a NUL byte after " + std::to_string(kMaxListedNameBytes) +
                                          " bytes without one: a list is of lines, or of "
                                          "names each ended by a NUL");
        for (;;) {
            const std::size_t end = bytes.find(*separator_);
            // With no separator left, end is npos and the whole rest is taken, waiting in pending_
            // for the next chunk or Finish.
            pending_.append(bytes.substr(0, end));
            // A line's carriage return aside, a name this long names nothing.
            if (pending_.size() > kMaxListedNameBytes + 1) RefuseLongName();
            if (end == std::string_view::npos) return;
            Emit();
            bytes.remove_prefix(end + 1);
        }
    }

    void Emit() {
        std::string name = std::move(pending_);
        pending_.clear();
        if (*separator_ == '\n' && !name.empty() && name.back() == '\r') name.pop_back();
        if (name.empty()) return;
        // Split lets 4097 bytes through for a carriage return's sake; a name that had none is
        // caught here.
        if (name.size() > kMaxListedNameBytes) RefuseLongName();
        // Names already in the vector count too, so several lists appended to it share one bound.
        if (names_.size() == animation::kMaxAnimationPages) throw animation::PagesRefused(list_);
        names_.push_back(std::move(name));
    }

    [[noreturn]] void RefuseLongName() const {
        throw UnusableList(list_, "a name longer than " + std::to_string(kMaxListedNameBytes) +
                                      " bytes, more than a path may be");
    }

    const std::string& list_;
    std::vector<std::string>& names_;
    // Empty until Decide; Split and Emit dereference it, so they run only after that.
    std::optional<char> separator_;
    std::string pending_;
};

}  // namespace

std::string ListName(const std::string& list) {
    return list == "-" ? "standard input" : list;
}

void AppendListedNames(const std::string& list, std::vector<std::string>& names) {
    const std::string name = ListName(list);
    std::optional<RegularFile> file;
    if (list != "-") {
        file.emplace(list);
        if (const std::string why = WhyUnreadable(*file); !why.empty())
            throw UnusableList(name, why);
    }
    NameSplitter splitter(name, names);
    const ReadEnd end = ReadChunks(file ? file->Descriptor() : STDIN_FILENO, kMaxListBytes,
                                   [&](std::string_view bytes) {
                                       splitter.Take(bytes);
                                       return true;
                                   });
    if (end == ReadEnd::kFailed) throw UnusableList(name, "cannot be read");
    if (end == ReadEnd::kTooLong)
        throw UnusableList(name, "longer than " + std::to_string(kMaxListBytes) +
                                     " bytes, more than a list of pictures may be; nothing "
                                     "written");
    // Comes after the checks on end, so a list cut short never yields its unfinished last name.
    splitter.Finish();
}

}  // namespace cli
