// What divide and burst share: their options and the picture files they write into DIR.
#include "gifloom/cli/divided_pages.h"

#include <unistd.h>
#include <algorithm>

#include <filesystem>
#include <new>
#include <ostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "gifloom/cli/commands.h"
#include "gifloom/cli/ordered_files.h"
#include "gifloom/cli/standard_input.h"
#include "gifloom/imaging/common/ImagingError.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

// Takes the command's name because more than one command shares the parser below.
bool UsageProblem(const std::string& command, std::ostream& err, const std::string& message) {
    ReportUsageError(err, command + ": " + message);
    return false;
}

std::string InFolder(const std::string& folder, const std::string& name) {
    // The path operator adds a separator only where one is needed: "out" and "out/" both give
    // "out/cat-001.png".
    return (fs::path(folder) / name).string();
}

}  // namespace

bool ParseDivideOptions(const std::string& command, const std::vector<std::string>& args,
                        bool allowManifest, DivideOptions& options, std::ostream& err) {
    const bool read = ForEachOption(args, options.operands, [&](const std::string& arg,
                                                                std::size_t& i) {
        if (arg == "-o" || arg.starts_with("--output=")) {
            // For "-o" the folder is the next argument, and moving the index consumes it. The form
            // with "=" carries its value, which starts after the nine characters of "--output=".
            // If the folder is given twice, the later one holds.
            if (arg == "-o" && ++i == args.size())
                return UsageProblem(command, err, "-o needs DIR");
            options.folder = arg == "-o" ? args[i] : arg.substr(9);
            // Catches "--output=" with nothing after it and an empty argument after "-o".
            if (options.folder.empty()) return UsageProblem(command, err, "-o needs DIR");
        } else if (arg == "--force") {
            options.force = true;
        } else if (arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "--manifest" && allowManifest) {
            options.manifest = true;
        } else {
            return UsageProblem(command, err, "unknown option '" + arg + "'");
        }
        return true;
    });
    if (!read) return false;
    if (options.folder.empty())
        return UsageProblem(command, err, "no output folder given (-o DIR)");
    return true;
}

std::string PageFileName(const std::string& stem, int number, int count) {
    std::string digits = std::to_string(number);
    // The width follows from the count, not the number, so all pages of a run have equally long
    // names and sort in page order. Page 7 of 12 is "cat-007.png", page 7 of 1500 is
    // "cat-0007.png".
    const std::size_t width = std::max<std::size_t>(3, std::to_string(count).size());
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return stem + "-" + digits + ".png";
}

std::vector<std::string> PrepareFolder(const std::string& folder,
                                       const std::vector<std::string>& names, bool force) {
    // The folders missing from folder up, which making it makes.
    std::vector<std::string> missing;
    std::error_code error;
    // Has to run before the folders are made, when it can still be seen which are missing. For
    // "a/b/c" where only "a" exists it collects "a/b/c", then "a/b": the order in which they can
    // be removed again.
    for (fs::path path = fs::path(folder).lexically_normal(); !path.empty();
         path = path.parent_path()) {
        // The link itself is looked at, so a dangling one counts as existing and is not listed as
        // ours. The second test ends the walk at the root, which is its own parent; a relative
        // path ends by becoming empty.
        if (fs::exists(fs::symlink_status(path, error)) || path == path.parent_path()) break;
        if (path.filename().empty()) continue;  // a trailing separator
        missing.push_back(path.string());
    }
    // The reason is create_directories' own: asking afterwards whether the folder is there
    // would only ever say that it is not.
    std::error_code made;
    fs::create_directories(folder, made);
    // The state of the folder decides, not the result of making it, so a folder that was there
    // already is accepted. Without a reason from create_directories, the lookup's error is told,
    // or else that the path is no folder.
    if (!fs::is_directory(folder, error)) {
        if (!made) made = error ? error : std::make_error_code(std::errc::not_a_directory);
        throw std::runtime_error(folder + ": cannot make this folder: " + made.message());
    }
    if (!force) {
        for (const std::string& name : names) {
            // Looks at the link itself, so a dangling link at one of the names also counts as
            // taken. This refuses early, before any page is written; Commit handles a file that
            // appears later.
            if (fs::exists(fs::symlink_status(InFolder(folder, name), error)))
                throw std::runtime_error(InFolder(folder, name) +
                                         ": already exists; nothing written (--force replaces it)");
        }
    }
    return missing;
}

// Touches nothing on disk; that begins when the sink's prepare runs. The options are held by
// reference and must outlive this object.
PlacedFiles::PlacedFiles(const DivideOptions& options, std::string stem,
                         std::vector<std::string> extraNames)
    : options_(options), stem_(std::move(stem)), extraNames_(std::move(extraNames)) {}

PlacedFiles::~PlacedFiles() {
    if (committed_) return;
    // The files go first; then the folders this run made, deepest first, each only while
    // empty: another run may have put something there meanwhile.
    set_.reset();
    // Rmdir refuses a folder that is not empty, and its result is ignored: such a folder simply
    // stays. The signal entries are dropped after this, so the folders remain registered while
    // they are being removed.
    for (std::size_t i = 0; i < madeFolders_.size(); ++i) ::rmdir(madeFolders_[i].c_str());
    for (const ScratchId id : madeIds_) UnregisterScratch(id);
}

void PlacedFiles::TakeBackOnSignal(std::vector<std::string> folders) {
    madeFolders_ = std::move(folders);
    for (const std::string& folder : madeFolders_) madeIds_.push_back(RegisterScratch(folder));
}

// Prepare must run before place or Write, since it creates the set they write into. Both functions
// hold this object's address, so it must outlive the sink.
animation::PieceSink PlacedFiles::Sink() {
    animation::PieceSink sink;
    sink.prepare = [this](int count) {
        // File numbers start at 1 while piece indexes start at 0: index 0 is "cat-001.png".
        for (int i = 1; i <= count; ++i) names_.push_back(PageFileName(stem_, i, count));
        std::vector<std::string> files = names_;
        files.insert(files.end(), extraNames_.begin(), extraNames_.end());
        {
            // The folders made and their entries in the signal table come as one step.
            const SignalsHeld held;
            TakeBackOnSignal(PrepareFolder(options_.folder, files, options_.force));
        }
        // Pages first, then the extra files, in the order of the names. WriteFile and Write rely
        // on this to find a file by its index.
        for (const std::string& name : files) targets_.push_back(InFolder(options_.folder, name));
        set_ = std::make_unique<ReplacingFileSet>(targets_, options_.force);
    };
    sink.place = [this](int index, const std::function<void(const FileOut&)>& write) {
        WriteFile(static_cast<std::size_t>(index), write);
    };
    return sink;
}

void PlacedFiles::WriteFile(std::size_t index, const std::function<void(const FileOut&)>& write) {
    ReplacingFile& file = set_->Open(index);
    if (!file.Created()) throw std::runtime_error(targets_[index] + ": " + file.Error().message());
    write(file.Out());
    // Finishing a file can fail even when write did not throw, so this error is told here under
    // the file's final path, before any Commit.
    if (const std::error_code error = set_->Done(index))
        throw std::runtime_error(targets_[index] + ": " + error.message());
}

void PlacedFiles::Write(std::size_t extra, const std::function<void(const FileOut&)>& write) {
    // The extra files follow the pages: with 12 pages, extra 0 is index 12. The page count must be
    // known by then, so prepare has to have run.
    WriteFile(names_.size() + extra, write);
}

void PlacedFiles::Commit() {
    std::size_t failed = 0;
    const std::error_code error = set_->Commit(&failed);
    if (!error) {
        // From here the destructor leaves everything alone. The folders also leave the signal
        // table, because they now hold finished files.
        committed_ = true;
        for (const ScratchId id : madeIds_) UnregisterScratch(id);
        return;
    }
    // PrepareFolder found the name free, so this file came in between and gets its own message. As
    // committed_ stays false, the destructor takes back the folders made.
    const bool exists = error == std::errc::file_exists;
    throw std::runtime_error(
        targets_[failed] + ": " +
        (exists ? std::string("already exists, not replaced; nothing written") : error.message()));
}

int RunDivideWork(const std::string& command, std::ostream& err, const std::function<int()>& work) {
    try {
        return work();
    } catch (const imaging::ImagingError& error) {
        err << "gifloom-cli: " << command << ": " << error.UserText() << "\n";
    } catch (const std::bad_alloc&) {
        err << "gifloom-cli: " << command << ": not enough memory\n";
    } catch (const std::exception& error) {
        err << "gifloom-cli: " << command << ": " << error.what() << "\n";
    }
    return kExitFailure;
}

int RunEachFile(const std::string& command, const std::vector<std::string>& files,
                std::ostream& out, std::ostream& err, const FileWork& work) {
    // A copy, because TakeStandardInput may change the list. If that step fails, no file is run at
    // all.
    std::vector<std::string> taken = files;
    if (RunDivideWork(command, err, [&] {
            TakeStandardInput(taken, true);
            return kExitSuccess;
        }) != kExitSuccess)
        return kExitFailure;
    // Which files are refused is a matter of their names alone, known before any runs.
    std::vector<char> refused(taken.size(), 0);
    std::set<std::string> stems;
    for (std::size_t i = 0; i < taken.size(); ++i)
        refused[i] = !stems.insert(fs::path(taken[i]).stem().string()).second;
    return RunInFilesOrder(taken.size(), out, err, [&](std::size_t i, std::ostream& fileOut,
                                                       std::ostream& fileErr) {
        const std::string& file = taken[i];
        if (refused[i]) {
            fileErr << "gifloom-cli: " << command << ": " << file
                    << ": its pages would have the names of an earlier file's; not written\n";
            return false;
        }
        // A message that does not name the file gets its name first, so that the file that
        // failed among many is known.
        std::ostringstream said;
        // The failure message is caught in a stream of its own so that it can be changed before it
        // reaches fileErr; what work itself writes goes there directly.
        const int status =
            RunDivideWork(command, said, [&] { return work(file, fileOut, fileErr); });
        std::string text = said.str();
        const std::string prefix = "gifloom-cli: " + command + ": ";
        // With several files, "gifloom-cli: divide: not enough memory" becomes "gifloom-cli:
        // divide: cat.gif: not enough memory". A message that has the name already, or a run of
        // one file, is left as it is.
        if (files.size() > 1 && !text.empty() && text.find(file) == std::string::npos)
            text.insert(text.starts_with(prefix) ? prefix.size() : 0, file + ": ");
        fileErr << text;
        return status == kExitSuccess;
    });
}

}  // namespace cli
