// The picture commands of the small gifloom-cli: GIFs are read here by the in-house reader;
// any other file hands the command line to the full program, which alone loads the picture
// library.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "gifloom/animation/write_pieces.h"
#include "gifloom/cli/commands.h"
#include "gifloom/cli/divided_pages.h"
#include "gifloom/cli/picture_commands.h"
#include "gifloom/cli/standard_input.h"
#include "gifloom/imaging/engine/describe_gif.h"
#include "platform/address_space.h"
#include "platform/worker_count.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

constexpr char kPictureProgram[] = "gifloom-cli-pictures";

// Beside this program in the build tree; where the install puts it otherwise.
std::vector<fs::path> PictureProgramPlaces() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    const fs::path folder = self.parent_path();
    return {folder / kPictureProgram,
            (folder / GIFLOOM_CLI_HELPER_FROM_BINDIR / kPictureProgram).lexically_normal()};
}

// Starts the full program in this process's place with the same command line; returns
// only when it cannot.
int RunElsewhere(const char* command, const std::vector<std::string>& args, std::ostream& out,
                 std::ostream& err) {
    std::vector<std::string> line = {"gifloom-cli", command};
    line.insert(line.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : line) argv.push_back(arg.data());
    argv.push_back(nullptr);
    out.flush();
    err.flush();
    // The count this run found, --threads's among them, goes with the command line.
    ::setenv(kWorkersVariable, std::to_string(WorkerCount()).c_str(), 1);
    if (const unsigned long long limit = AddressSpaceBelow(kMinStartingAddressSpaceBytes)) {
        err << "gifloom-cli: " << command << ": Not enough memory: the address space is limited "
            << "to " << (limit >> 20) << " MB (ulimit -v); " << kPictureProgram
            << " needs at least " << (kMinStartingAddressSpaceBytes >> 20) << " MB to start\n";
        return kExitFailure;
    }
    int error = ENOENT;
    for (const fs::path& place : PictureProgramPlaces()) {
        ::execv(place.c_str(), argv.data());
        if (errno != ENOENT) error = errno;
    }
    err << "gifloom-cli: " << command << ": cannot start " << kPictureProgram << ": "
        << std::strerror(error) << "\n";
    return kExitFailure;
}

bool AllGifs(const std::vector<std::string>& files) {
    return !files.empty() && std::all_of(files.begin(), files.end(), imaging::IsGifFile);
}

}  // namespace

int RunInfo(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // A wrong command line is said in the same words either way; only the files matter here.
    std::vector<std::string> files;
    bool optionsEnded = false;
    for (const std::string& arg : args) {
        if (optionsEnded || arg.size() < 2 || arg[0] != '-')
            files.push_back(arg);
        else
            optionsEnded = arg == "--";
    }
    // A picture from standard input is kept in a file first, which the sniff reads and the
    // full program, started in this one's place, finds as its standard input.
    if (!TakeStandardInputOrSay("info", files, err)) return kExitFailure;
    if (AllGifs(files)) return RunInfoWith(args, out, err, imaging::DescribeGifFile);
    return RunElsewhere("info", args, out, err);
}
int RunMake(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    return RunElsewhere("make", args, out, err);
}
int RunDivide(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    DivideOptions options;
    std::ostringstream unused;
    if (!ParseDivideOptions("divide", args, true, options, unused))
        return RunElsewhere("divide", args, out, err);
    try {
        TakeStandardInput(options.operands, true);
    } catch (const StandardInputRefused& refused) {
        err << "gifloom-cli: divide: " << refused.what() << "\n";
        return kExitFailure;
    }
    if (AllGifs(options.operands))
        return RunDivideWith(args, out, err, animation::DivideAnimatedGif);
    return RunElsewhere("divide", args, out, err);
}
int RunOptimize(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    return RunElsewhere("optimize", args, out, err);
}
int RunCompare(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    return RunElsewhere("compare", args, out, err);
}
int RunBurst(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    return RunElsewhere("burst", args, out, err);
}
int RunGrid(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    return RunElsewhere("grid", args, out, err);
}

}  // namespace cli
