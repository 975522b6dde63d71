// What divide and burst share: their options and the picture files they write into DIR.
#include "gifloom/cli/divided_pages.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <ostream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "gifloom/cli/commands.h"
#include "gifloom/imaging/common/ImagingError.h"
#include "platform/ReplacingFile.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

bool UsageProblem(const std::string& command, std::ostream& err, const std::string& message) {
    ReportUsageError(err, command + ": " + message);
    return false;
}

// A name beside the target that no other writer in this or another process picks. It is
// short whatever the target's name, which may already be as long as names can be.
std::string ScratchName() {
    static std::atomic<unsigned> counter{0};
    return ".gifloom-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".part";
}

std::string InFolder(const std::string& folder, const std::string& name) {
    return (fs::path(folder) / name).string();
}

// A writer's message names the scratch file it wrote; the user knows only the target.
std::string NamingTarget(std::string message, const std::string& scratch,
                         const std::string& target) {
    for (std::size_t at = message.find(scratch); at != std::string::npos;
         at = message.find(scratch, at + target.size()))
        message.replace(at, scratch.size(), target);
    return message;
}

}  // namespace

bool ParseDivideOptions(const std::string& command, const std::vector<std::string>& args,
                        bool allowManifest, DivideOptions& options, std::ostream& err) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            options.operands.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "-o" || arg.starts_with("--output=")) {
            if (arg == "-o" && ++i == args.size())
                return UsageProblem(command, err, "-o needs DIR");
            options.folder = arg == "-o" ? args[i] : arg.substr(9);
            if (options.folder.empty()) return UsageProblem(command, err, "-o needs DIR");
        } else if (arg == "--force") {
            options.force = true;
        } else if (arg == "--manifest" && allowManifest) {
            options.manifest = true;
        } else {
            return UsageProblem(command, err, "unknown option '" + arg + "'");
        }
    }
    if (options.folder.empty())
        return UsageProblem(command, err, "no output folder given (-o DIR)");
    return true;
}

std::string PageFileName(const std::string& stem, int number, int count) {
    std::string digits = std::to_string(number);
    const std::size_t width = std::max<std::size_t>(3, std::to_string(count).size());
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return stem + "-" + digits + ".png";
}

void PrepareFolder(const std::string& folder, const std::vector<std::string>& names, bool force) {
    // The reason is create_directories' own: asking afterwards whether the folder is there
    // would only ever say that it is not.
    std::error_code made;
    fs::create_directories(folder, made);
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        if (!made) made = error ? error : std::make_error_code(std::errc::not_a_directory);
        throw std::runtime_error(folder + ": cannot make this folder: " + made.message());
    }
    if (force) return;
    for (const std::string& name : names) {
        if (fs::exists(fs::symlink_status(InFolder(folder, name), error)))
            throw std::runtime_error(InFolder(folder, name) +
                                     ": already exists; nothing written (--force replaces it)");
    }
}

void PlaceFile(const std::string& folder, const std::string& name, bool force,
               const std::function<void(const std::string& path)>& write) {
    const std::string target = InFolder(folder, name);
    const std::string scratch = InFolder(folder, ScratchName());
    try {
        write(scratch);
    } catch (const imaging::ImagingError& error) {
        ::unlink(scratch.c_str());
        throw imaging::ImagingError(NamingTarget(error.UserText(), scratch, target));
    } catch (const std::runtime_error& error) {
        ::unlink(scratch.c_str());
        throw std::runtime_error(NamingTarget(error.what(), scratch, target));
    } catch (...) {
        ::unlink(scratch.c_str());
        throw;
    }
    // rename() would replace a file that appeared since the folder was checked.
    const int placed = force ? ::rename(scratch.c_str(), target.c_str())
                             : RenameWithoutReplacing(scratch, target);
    const int error = errno;
    ::unlink(scratch.c_str());
    if (placed != 0)
        throw std::runtime_error(
            target + ": " +
            (error == EEXIST ? std::string("already exists, not replaced") : std::strerror(error)));
}

namespace {

std::string TextOf(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const imaging::ImagingError& error) {
        return error.UserText();
    } catch (const std::bad_alloc&) {
        return "not enough memory";
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
    }
    return "failed";
}

}  // namespace

PlacedFiles::PlacedFiles(const DivideOptions& options, std::string stem, std::string noun)
    : options_(options), stem_(std::move(stem)), noun_(std::move(noun)) {}

animation::PieceSink PlacedFiles::Sink(std::vector<std::string> alsoChecked) {
    animation::PieceSink sink;
    sink.prepare = [this, alsoChecked = std::move(alsoChecked)](int count) {
        for (int i = 1; i <= count; ++i) names_.push_back(PageFileName(stem_, i, count));
        std::vector<std::string> files = names_;
        files.insert(files.end(), alsoChecked.begin(), alsoChecked.end());
        PrepareFolder(options_.folder, files, options_.force);
        placed_.assign(names_.size(), 0);
    };
    sink.place = [this](int index, const std::function<void(const std::string&)>& write) {
        const auto at = static_cast<std::size_t>(index);
        PlaceFile(options_.folder, names_[at], options_.force, write);
        placed_[at] = 1;
    };
    return sink;
}

void PlacedFiles::TakeBack(const std::exception_ptr& failure) const {
    if (placed_.empty()) std::rethrow_exception(failure);
    std::size_t removed = 0;
    for (std::size_t i = 0; i < placed_.size(); ++i) {
        std::error_code ignored;
        if (placed_[i] && fs::remove(InFolder(options_.folder, names_[i]), ignored)) ++removed;
    }
    const std::string text = TextOf(failure);
    if (removed == 0) throw std::runtime_error(text);
    const std::string went = std::to_string(removed) + " " + noun_ +
                             (removed == 1 ? " already written was" : "s already written were");
    throw std::runtime_error(text + (text.ends_with(".") ? "" : ".") + " The " + went +
                             " removed.");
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

}  // namespace cli
