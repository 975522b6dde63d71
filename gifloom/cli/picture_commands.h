// The commands that read pictures, over the reader that each program of gifloom-cli has.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "gifloom/animation/animation.h"
#include "gifloom/imaging/engine/describe_file.h"

namespace cli {

using DescribeFunction = imaging::FileDescription (*)(const std::string& path);
using DivideFunction = animation::DividedGif (*)(const std::string& in,
                                                 const animation::PieceSink& sink,
                                                 const animation::JobObserver& observer);

// info, describing each file with describe.
int RunInfoWith(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                DescribeFunction describe);
// divide, dividing each GIF with divide.
int RunDivideWith(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  DivideFunction divide);

}  // namespace cli
