// gifloom-cli info FILE...: page count, size and format code of each picture file.
#include <exception>
#include <new>
#include <ostream>

#include "gifloom/cli/commands.h"
#include "gifloom/imaging/common/ImagingError.h"
#include "gifloom/imaging/engine/query_file.h"

namespace cli {

int RunInfo(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::vector<std::string> files;
    if (!ParseFileList("info", args, files, err)) return kExitUsage;
    int result = kExitSuccess;
    for (const std::string& file : files) {
        try {
            const imaging::FileInfo info = imaging::QueryFile(file);
            out << file << ": " << info.pageCount << (info.pageCount == 1 ? " page, " : " pages, ")
                << info.width << "x" << info.height << ", format " << info.formatCode << "\n";
        } catch (const imaging::ImagingError& error) {
            err << file << ": " << error.UserText() << "\n";
            result = kExitFailure;
        } catch (const std::bad_alloc&) {
            err << file << ": not enough memory\n";
            result = kExitFailure;
        } catch (const std::exception& error) {
            err << file << ": " << error.what() << "\n";
            result = kExitFailure;
        }
    }
    return result;
}

}  // namespace cli
