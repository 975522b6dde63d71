// make_reginit LIST OUT: packs the machine defaults list into the RegInit.dat file OUT.
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iostream>
#include <system_error>

#include "packaging/reginit/defaults_records.h"
#include "platform/ReplacingFile.h"
#include "platform/write_all.h"

// Parses the whole list in memory before the output is opened, so a bad line ends the run without
// touching OUT. Exit status is 2 for wrong usage, 1 for a failure and 0 once the file is
// committed.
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
    // The first error is carried through the steps: Commit runs only after every byte was written.
    std::error_code failed = out.Created() ? std::error_code() : out.Error();
    if (!failed) failed = WriteAll(out.Descriptor(), bytes->data(), bytes->size());
    if (!failed) failed = out.Commit();
    if (failed) {
        std::cerr << "make_reginit: cannot write " << argv[2] << ": " << failed.message() << "\n";
        return 1;
    }
    return 0;
}
