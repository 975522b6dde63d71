// The picture commands of gifloom-cli-pictures, over the picture library's readers.
#include "gifloom/cli/picture_commands.h"

#include "gifloom/cli/commands.h"

namespace cli {

int RunInfo(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    return RunInfoWith(args, out, err, imaging::DescribeFile);
}
int RunDivide(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    return RunDivideWith(args, out, err, animation::DivideGif);
}

}  // namespace cli
