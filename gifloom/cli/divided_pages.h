// What divide and burst share: their options and the picture files they write into DIR.
#pragma once

#include <exception>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "gifloom/animation/animation.h"
#include "platform/ReplacingFileSet.h"

namespace cli {

struct DivideOptions {
    std::vector<std::string> operands;  // what is not an option, in order
    std::string folder;                 // -o DIR
    bool manifest = false;              // --manifest (divide only)
    bool force = false;                 // --force: existing files are replaced
    bool quiet = false;                 // --quiet: no progress line
};

// Parses "-o DIR", "--force" and, when allowManifest, "--manifest"; "--" ends the options.
// Says on err what is wrong (as "COMMAND: ...") and returns false.
bool ParseDivideOptions(const std::string& command, const std::vector<std::string>& args,
                        bool allowManifest, DivideOptions& options, std::ostream& err);

// "<stem>-NNN.png" with at least three digits, as many as count needs.
std::string PageFileName(const std::string& stem, int number, int count);

// The folder exists (it is made when missing) and none of names is in it, unless force.
// Returns the folders it made, deepest first. Throws std::runtime_error saying what is wrong.
std::vector<std::string> PrepareFolder(const std::string& folder,
                                       const std::vector<std::string>& names, bool force);

// The picture files of one divide or burst run in DIR, through its job's sink, and the
// files written beside them (divide's manifest): named "<stem>-NNN.png" once the job says how
// many, each written unnamed, and all put in place together by Commit. Until then the folder
// is exactly as it was, also with --force; a file that appeared at one of the names since
// the check (without --force) fails the commit and takes back what it had placed. Folders
// it made for them are taken back too when it fails or a signal stops it.
class PlacedFiles {
public:
    // extraNames: the files written with Write besides the pieces, after them in the set.
    PlacedFiles(const DivideOptions& options, std::string stem,
                std::vector<std::string> extraNames = {});
    ~PlacedFiles();

    // Names the files, checks the folder for them, then writes each piece. Called from two
    // threads at once, each piece by one thread.
    animation::PieceSink Sink();
    const std::vector<std::string>& Names() const { return names_; }

    // Writes the file that extraNames[i] names through write.
    void Write(std::size_t extra, const std::function<void(const FileOut&)>& write);
    // Puts every file in place. Throws std::runtime_error naming the file that could not be.
    void Commit();

private:
    void WriteFile(std::size_t index, const std::function<void(const FileOut&)>& write);
    void TakeBackOnSignal(std::vector<std::string> folders);

    const DivideOptions& options_;
    std::string stem_;
    std::vector<std::string> extraNames_;
    std::vector<std::string> names_;
    std::vector<std::string> targets_;  // the pieces' and the extra files' paths
    std::unique_ptr<ReplacingFileSet> set_;
    std::vector<std::string> madeFolders_;  // deepest first
    std::vector<ScratchId> madeIds_;
    bool committed_ = false;
};

// Runs a divide command's work: whatever it throws becomes one line on err, "gifloom-cli:
// COMMAND: ...", and the failure status.
int RunDivideWork(const std::string& command, std::ostream& err, const std::function<int()>& work);

// One file's work, writing to out and err (the file's own, among several at once).
using FileWork =
    std::function<int(const std::string& file, std::ostream& out, std::ostream& err)>;

// Runs work on each file as RunDivideWork does, several at once (RunInFilesOrder), with
// what each writes in the files' order: a file that fails is named on err and the others
// still run. Two files of one name would write the same pages: the later is refused.
// Returns kExitFailure when any file failed.
int RunEachFile(const std::string& command, const std::vector<std::string>& files,
                std::ostream& out, std::ostream& err, const FileWork& work);

}  // namespace cli
