// A picture read from standard input ("-"): copied into a file of its own without a name,
// which then stands as standard input and is read as any picture file.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

namespace cli {

// The operand that means standard input, and the name its picture is read and named by.
inline constexpr char kStandardInputOperand[] = "-";
inline constexpr char kStandardInputPath[] = "/dev/stdin";

// A picture from a pipe is kept whole in the temporary folder before it is read: no more than
// this (1 GiB, a clip of a few minutes; a longer one is given as a file).
inline constexpr std::uintmax_t kMaxStandardInputBytes = std::uintmax_t{1} << 30;

// Standard input that cannot be taken as a picture; what() is the user's line.
class StandardInputRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Each "-" among files becomes kStandardInputPath. Unless standard input is a regular file
// already (a redirection, or a launcher that copied it), its bytes are first copied, up to
// maxBytes, into an unnamed file in $TMPDIR (else /tmp), which then takes standard input's
// place. With alone, "-" must be the only file. Throws StandardInputRefused for more bytes
// than maxBytes, a terminal, a "-" beside other files when alone, and a copy that fails;
// nothing it made is left behind.
void TakeStandardInput(std::vector<std::string>& files, bool alone,
                       std::uintmax_t maxBytes = kMaxStandardInputBytes);

// TakeStandardInput for command, several files allowed: a refusal is said on err in one line
// ("gifloom-cli: COMMAND: standard input: ...") and gives false.
bool TakeStandardInputOrSay(const std::string& command, std::vector<std::string>& files,
                            std::ostream& err);

}  // namespace cli
