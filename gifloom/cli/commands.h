// The commands of gifloom-cli, each a function over its own arguments and two streams.
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace cli {

// Exit codes: every file done, one or more failed (said on err), the command line is wrong.
enum ExitCode : int { kExitSuccess = 0, kExitFailure = 1, kExitUsage = 2 };

// A command gets the arguments after its name; it prints results on out, failures on err.
using CommandFunction = int (*)(const std::vector<std::string>& args, std::ostream& out,
                                std::ostream& err);

// Prints the page count, size and format code of each picture file.
int RunInfo(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// Removes the loop block from each animated GIF, in place.
int RunUnloop(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// Makes one animated GIF of pictures, as the editor's Save does.
int RunMake(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// Codes each GIF anew in place, keeping the new file only when it is smaller.
int RunOptimize(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// Measures each page of a GIF against the pictures or the clip it was made from.
int RunCompare(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// Writes one picture file per page of an animated GIF into a folder.
int RunDivide(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// Writes the 4 or 9 shots of a burst picture into a folder.
int RunBurst(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// Writes the equal tiles of a picture cut in a grid into a folder.
int RunGrid(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Says on err what is wrong with the command line and where help is; returns kExitUsage.
int ReportUsageError(std::ostream& err, const std::string& message);

// Walks a command's arguments in order: the operands (every one after "--", "-" alone, and
// any word that does not start with '-') go to operands, "--" itself to neither, and each
// option to take(option, i), i its index in args, which take moves past a value it reads.
// Stops at the first option take returns false for, and then returns false.
bool ForEachOption(const std::vector<std::string>& args, std::vector<std::string>& operands,
                   const std::function<bool(const std::string& option, std::size_t& i)>& take);

// The file list of a FILE... command: options end at "--"; any other argument that starts
// with '-' is an unknown option. Empty, or an unknown option: says why on err, returns false.
bool ParseFileList(const std::string& command, const std::vector<std::string>& args,
                   std::vector<std::string>& files, std::ostream& err);

}  // namespace cli
