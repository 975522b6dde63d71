// gifloom-cli unloop FILE...: loop removal in place, one line per file.
#include <new>
#include <ostream>
#include <system_error>

#include "gifloom/cli/commands.h"
#include "gifloom/cli/file_message.h"
#include "gifloom/output/loop_removal.h"

namespace cli {
namespace {

// Prints the outcome for one file; returns whether the file now plays once as asked.
bool ReportOutcome(const std::string& file, output::LoopRemoval outcome,
                   const std::error_code& openError, std::ostream& out, std::ostream& err) {
    using output::LoopRemoval;
    // Outcomes that return true are told on out, the others on err, so the list of successes can
    // be piped apart from the failures.
    switch (outcome) {
        case LoopRemoval::kRemoved:
            out << file << ": loop block removed\n";
            return true;
        // Counts as success: with no loop block to take out, the file is already as asked. The
        // words "before the first image" match the kLeadingExtensions search that RunUnloop asks
        // for.
        case LoopRemoval::kNoLoopBlock:
            out << file << ": no loop block before the first image, unchanged\n";
            return true;
        case LoopRemoval::kGif87a:
            out << file << ": GIF87a carries no loop block, unchanged\n";
            return true;
        case LoopRemoval::kNotGif:
            err << FileMessage("unloop", file, "not a GIF file, unchanged");
            return false;
        case LoopRemoval::kEndsEarly:
            err << FileMessage("unloop", file, "the file ends early (truncated), unchanged");
            return false;
        // The one outcome for which openError is looked at.
        case LoopRemoval::kCannotOpen:
            // A file that is not there is not one that refused to be written.
            if (openError == std::errc::no_such_file_or_directory)
                err << FileMessage("unloop", file, "no such file");
            else
                err << FileMessage("unloop", file, "cannot open for writing: " + openError.message());
            return false;
    }
    // Reached only by a value outside the cases above, which then counts as a failure.
    return false;
}

}  // namespace

int RunUnloop(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::vector<std::string> files;
    // A bad command line ends the run here, before the first file is touched.
    if (!ParseFileList("unloop", args, files, err)) return kExitUsage;
    int result = kExitSuccess;
    for (const std::string& file : files) {
        // Stays false when the removal throws, so an exception and a refused outcome both reach
        // the check below as failures.
        bool done = false;
        // Caught inside the loop, so one file that fails does not keep the files after it from
        // being worked.
        try {
            std::error_code openError;
            const output::LoopRemoval outcome = output::RemoveLoopBlock(
                file, &openError, output::LoopBlockSearch::kLeadingExtensions);
            done = ReportOutcome(file, outcome, openError, out, err);
        } catch (const std::system_error& error) {
            err << FileMessage("unloop", file, std::string(error.what()) + ", unchanged");
        } catch (const std::bad_alloc&) {
            err << FileMessage("unloop", file, "not enough memory, unchanged");
        }
        // A failure sticks: with three files of which only the second fails, the third is still
        // done and the exit code is kExitFailure.
        if (!done) result = kExitFailure;
    }
    return result;
}

}  // namespace cli
