// The pictures a --from list names, read from a file or standard input within fixed bounds.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace cli {

// A list is read no further than this, whatever it holds: 65535 names of 1 KB each.
inline constexpr std::size_t kMaxListBytes = std::size_t{64} << 20;
// The longest path the system opens (PATH_MAX with its NUL); a longer name names nothing.
inline constexpr std::size_t kMaxListedNameBytes = 4096;

// A list of pictures that cannot be used; what() names the list and says why.
class UnusableList : public std::runtime_error {
public:
    UnusableList(const std::string& list, const std::string& why)
        : std::runtime_error(list + ": " + why) {}
};

// The name a list is told by in messages: "standard input" for "-".
std::string ListName(const std::string& list);

// Appends the names that list ("-": standard input) holds to names. A path never holds a
// NUL, so a list with one is separated by NULs, as find -print0 writes it, and its names may
// hold line ends; any other list has a path a line, a line's final carriage return not part
// of it. Empty names are skipped. A name beyond the pages an animation may have throws
// animation::PagesRefused at once, so an endless stream costs no more than the bound; a
// list that is not a regular file (a pipe, a device) is refused without waiting on it,
// standard input aside, and one longer than kMaxListBytes or holding a name longer than
// kMaxListedNameBytes throws UnusableList.
void AppendListedNames(const std::string& list, std::vector<std::string>& names);

}  // namespace cli
