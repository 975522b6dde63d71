// What divide and burst share: their options and the picture files they write into DIR.
#pragma once

#include <exception>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "gifloom/animation/animation.h"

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

// The picture files of one divide or burst run in DIR, through its job's sink: named
// "<stem>-NNN.png" once the job says how many, each marked as it is placed, and taken back
// when the run fails, so that the folder never holds a part of a division that looks whole
// (files that --force replaced are not brought back).
class PlacedFiles {
public:
    // noun names one file in messages ("page", "tile").
    PlacedFiles(const DivideOptions& options, std::string stem, std::string noun);

    // Names the files, checks the folder for them and for alsoChecked, then places each
    // piece. Called from two threads at once, each piece by one thread.
    animation::PieceSink Sink(std::vector<std::string> alsoChecked = {});
    const std::vector<std::string>& Names() const { return names_; }

    // Throws failure again when nothing was placed, else a std::runtime_error with its text
    // and how many files were taken back.
    [[noreturn]] void TakeBack(const std::exception_ptr& failure) const;

private:
    const DivideOptions& options_;
    std::string stem_;
    std::string noun_;
    std::vector<std::string> names_;
    std::vector<char> placed_;  // placed_[i] is set once file i is in the folder
};

// Runs a divide command's work: whatever it throws becomes one line on err, "gifloom-cli:
// COMMAND: ...", and the failure status.
int RunDivideWork(const std::string& command, std::ostream& err, const std::function<int()>& work);

}  // namespace cli
