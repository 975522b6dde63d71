// What divide and burst share: their options and the picture files they write into DIR.
#pragma once

#include <exception>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace cli {

struct DivideOptions {
    std::vector<std::string> operands;  // what is not an option, in order
    std::string folder;                 // -o DIR
    bool manifest = false;              // --manifest (divide only)
    bool force = false;                 // --force: existing files are replaced
};

// Parses "-o DIR", "--force" and, when allowManifest, "--manifest"; "--" ends the options.
// Says on err what is wrong (as "COMMAND: ...") and returns false.
bool ParseDivideOptions(const std::string& command, const std::vector<std::string>& args,
                        bool allowManifest, DivideOptions& options, std::ostream& err);

// "<stem>-NNN.png" with at least three digits, as many as count needs.
std::string PageFileName(const std::string& stem, int number, int count);

// The folder exists (it is made when missing) and none of names is in it, unless force.
// Throws std::runtime_error saying what is wrong.
void PrepareFolder(const std::string& folder, const std::vector<std::string>& names, bool force);

// Writes one file as folder/name through write (which gets a fresh path to write whole),
// then puts it in place: without force never over a file that appeared meanwhile. Throws
// std::runtime_error, or the ImagingError of write, naming the target where write named
// its fresh path; nothing is left behind on failure.
void PlaceFile(const std::string& folder, const std::string& name, bool force,
               const std::function<void(const std::string& path)>& write);

// A failed run takes back the files of names that it placed (placed[i] set), so that the
// folder never holds a part of a division that looks whole; files that force replaced are
// not brought back. Returns failure with how many went, each called a noun ("page").
std::string TakeBackFiles(const std::string& folder, const std::vector<std::string>& names,
                          const std::vector<char>& placed, const std::string& noun,
                          const std::string& failure);

// The text a user reads for a failure that a divide command caught.
std::string TextOf(const std::exception_ptr& failure);

// Runs a divide command's work: whatever it throws becomes one line on err, "gifloom-cli:
// COMMAND: ...", and the failure status.
int RunDivideWork(const std::string& command, std::ostream& err, const std::function<int()>& work);

}  // namespace cli
