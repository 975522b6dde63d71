// make_reginit LIST OUT: packs the machine defaults list into the RegInit.dat file OUT.
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iostream>
#include <system_error>

#include "packaging/reginit/defaults_records.h"
#include "platform/ReplacingFile.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_reginit LIST OUT\n";
        return 2;
    }
    std::ifstream list(argv[1]);
    if (!list) {
        std::cerr << "make_reginit: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::string error;
    const auto bytes = DefaultsFileBytes(list, &error);
    if (!bytes) {
        std::cerr << "make_reginit: " << argv[1] << ": " << error << "\n";
        return 1;
    }
    ReplacingFile out(argv[2], 0644);
    std::error_code failed = out.Created() ? std::error_code() : out.Error();
    for (std::size_t done = 0; !failed && done < bytes->size();) {
        const ssize_t n = write(out.Descriptor(), bytes->data() + done, bytes->size() - done);
        if (n < 0) failed = std::error_code(errno, std::generic_category());
        else done += static_cast<std::size_t>(n);
    }
    if (!failed) failed = out.Commit();
    if (failed) {
        std::cerr << "make_reginit: cannot write " << argv[2] << ": " << failed.message() << "\n";
        return 1;
    }
    return 0;
}
