// gifloom-cli's command line: choosing the command and the help text.
#include "gifloom/cli/command_line.h"

#include <ostream>
#include <string_view>

#include "gifloom/cli/commands.h"
#include "gifloom/resources/version_block.h"

namespace cli {
namespace {

constexpr char kProgram[] = "gifloom-cli";

// One row per command; a new command is a function in commands.h and a row here.
struct Command {
    std::string_view name;
    std::string_view synopsis;
    std::string_view description;  // lines of the help text, each indented when printed
    CommandFunction run;
};

constexpr Command kCommands[] = {
    {"info", "info FILE...",
     "Prints one line per file: \"FILE: PAGES pages, WxH, format CODE\" (format 2 is GIF),\n"
     "read from the file's header without decoding the picture. A file that cannot be\n"
     "read gives \"FILE: \" and the reason on standard error.",
     RunInfo},
    {"unloop", "unloop FILE...",
     "Removes the NETSCAPE2.0 loop block from each animated GIF, in place, so that it\n"
     "plays once, and says for each file whether a block was removed. The block is looked\n"
     "for among the extensions before the first image; a file without one there is left\n"
     "exactly as it was, and so is a file that cannot be changed.",
     RunUnloop},
    {"make",
     "make -o OUT.gif [--size SIZE] [--interval SECONDS | --fps N] [--once] [--exact] "
     "[--max-bytes BYTES] [--force] [--all-pages] [--from LIST] PICTURE... | --manifest "
     "FILE.json",
     "Makes one animated GIF of the pictures, a page each in the order given, sized and\n"
     "assembled the way the window's Save does. By default the pages are coded a little\n"
     "lossily (about 12% fewer bytes for about 0.2 dB of PSNR on photos); --exact codes\n"
     "them without that loss, as the window's Save does: the same pictures and settings\n"
     "then give the window's file byte for byte.\n"
     "SIZE is the animation's size: first[:FACTOR] (the first picture's\n"
     "size times FACTOR, 0.01 to 100; FACTOR 0.5 when left out, and first:0.5 by default),\n"
     "max or min (the largest or smallest width and height among the pictures) or WxH\n"
     "(W and H 1 to 65535); the result is kept within 1x1 and 65535x65535, and at most\n"
     "8192x8192 pixels in all (67,108,864), or nothing is written. Each picture is scaled,\n"
     "aspect kept, to touch that frame. --interval: seconds per page, 0 to 655.35 in\n"
     "hundredths (default 0). --fps: N pages a second (above 0, at most 100); each page\n"
     "waits the nearest hundredth of a second to 1/N (25: 0.04 s; 30: 0.03 s). Give one\n"
     "of the two. --once: the GIF plays once instead of repeating.\n"
     "--max-bytes: the file is at most BYTES bytes (k, M, G with or without B: 1000,\n"
     "1000000, 10^9; KiB, MiB, GiB: powers of 1024; any case, as in 1.5M, 2MB or 2MiB), with\n"
     "the pages, delays and size kept: fewer colours, lossy coding and pixels reused from\n"
     "the page before, each only as far as needed, starting from the default or --exact\n"
     "coding. The size and PSNR reached are said on\n"
     "standard error; when even the strongest loss does not fit, the smallest size reached\n"
     "is said, nothing is written and the exit status is 1.\n"
     "A picture that cannot be read is named on standard error and left out: the GIF is\n"
     "still written from the others, but the exit status is 1. A picture of several pages\n"
     "(an animated GIF) gives its first page, and is named on standard error with its\n"
     "page count; with --all-pages an animated GIF gives every page, composed as viewers\n"
     "show it and scaled as a picture is, each keeping its own delay (so GIFs can be\n"
     "merged), while the other pictures take the interval. With no readable picture\n"
     "nothing is written. OUT.gif appears whole or not at all.\n"
     "An existing OUT.gif stops the command before any picture is read, unless --force is\n"
     "given to replace it; an OUT.gif that is one of the pictures (by any path or link) is\n"
     "refused even with --force.\n"
     "--manifest: the pictures, each page's delay and the loop count come from FILE.json\n"
     "as divide --manifest writes it (names taken from its folder; \"loop\" null plays\n"
     "once); the size is then first:1 unless --size is given, so that divide and make\n"
     "--manifest --exact give the GIF's timing, loop count and pixels back.\n"
     "--from: more pictures, one path a line, from the file LIST (- for standard input),\n"
     "after those given as arguments; empty lines are skipped. A LIST holding a NUL byte\n"
     "is taken as NUL-separated, as find -print0 writes it. For more pictures than a\n"
     "command line holds.",
     RunMake},
    {"divide", "divide IN.gif -o DIR [--manifest] [--force]",
     "Writes each page of the animated GIF IN.gif, composed as viewers show it, as a PNG\n"
     "picture DIR/NAME-001.png, NAME-002.png, ... (NAME is IN's name without its ending;\n"
     "three digits at least). --manifest also writes DIR/NAME.json listing each file with\n"
     "its delay in milliseconds, and the loop count (0: for ever; null: plays once); a\n"
     "name that is not UTF-8 is shown with U+FFFD for its bad bytes, and its exact bytes\n"
     "are given in hex as \"file_hex\" (\"source_hex\" for IN).\n"
     "A GIF of one page, or a picture that is not a GIF, is refused, and so is a GIF of\n"
     "more than 65535 frames. DIR is made when missing. A file of these names already in\n"
     "DIR stops the command before anything is written, unless --force is given to\n"
     "replace it. Each file appears whole or not at all.\n"
     "When a page cannot be written, the command stops, names that page and removes the\n"
     "pages it had written, leaving no page and no manifest of its own in DIR; files that\n"
     "--force had already replaced are not brought back.",
     RunDivide},
    {"burst", "burst 4|9 IN -o DIR [--force]",
     "Cuts a burst picture (one page of exactly 640x480 or 960x720) into its 4 or 9 shots,\n"
     "row by row from the top left, as DIR/NAME-001.png ... NAME-004.png or NAME-009.png.\n"
     "With 4, a 960x720 picture gives the shots of its upper-left 640x480 only. Any other\n"
     "picture is refused. Files in DIR are treated as by divide.",
     RunBurst},
};

void PrintCommand(std::ostream& out, const Command& command) {
    out << "  " << command.synopsis << "\n";
    std::string_view text = command.description;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        out << "      " << text.substr(0, end) << "\n";
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
}

void PrintExitStatus(std::ostream& out) {
    out << "\nExit status: 0 when every file succeeded, 1 when any failed (the reason on\n"
        << "standard error), 2 when the command line is wrong.\n";
}

void PrintHelp(std::ostream& out) {
    out << "Usage: " << kProgram << " COMMAND [ARGUMENTS]\n"
        << "       " << kProgram << " COMMAND --help\n"
        << "       " << kProgram << " --version\n\n"
        << "Makes and takes apart animated GIFs without a window.\n\nCommands:\n";
    for (const Command& command : kCommands) PrintCommand(out, command);
    PrintExitStatus(out);
}

// A user who asks one command for help wants that command's text, not the whole list.
void PrintCommandHelp(std::ostream& out, const Command& command) {
    out << "Usage: " << kProgram << " " << command.synopsis << "\n\n";
    PrintCommand(out, command);
    PrintExitStatus(out);
}

const Command* FindCommand(std::string_view name) {
    for (const Command& command : kCommands) {
        if (command.name == name) return &command;
    }
    return nullptr;
}

bool AsksForHelp(const std::string& arg) {
    return arg == "--help" || arg == "-h";
}

void PrintVersion(std::ostream& out) {
    out << kGifloomVersion.productName << " " << kProgram << " " << kGifloomVersion.fileVersion
        << "\n";
}

}  // namespace

int ReportUsageError(std::ostream& err, const std::string& message) {
    err << kProgram << ": " << message << "\nTry '" << kProgram << " --help'.\n";
    return kExitUsage;
}

bool ParseFileList(const std::string& command, const std::vector<std::string>& args,
                   std::vector<std::string>& files, std::ostream& err) {
    bool optionsEnded = false;
    for (const std::string& arg : args) {
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            ReportUsageError(err, command + ": unknown option '" + arg + "'");
            return false;
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty()) {
        ReportUsageError(err, command + ": no FILE given");
        return false;
    }
    return true;
}

int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.empty()) return ReportUsageError(err, "no command given");
    if (AsksForHelp(args[0]) || args[0] == "help") {
        PrintHelp(out);
        return kExitSuccess;
    }
    if (args[0] == "--version") {
        PrintVersion(out);
        return kExitSuccess;
    }
    const Command* command = FindCommand(args[0]);
    if (command == nullptr) return ReportUsageError(err, "unknown command '" + args[0] + "'");
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (!rest.empty() && AsksForHelp(rest[0])) {
        PrintCommandHelp(out, *command);
        return kExitSuccess;
    }
    return command->run(rest, out, err);
}

}  // namespace cli
