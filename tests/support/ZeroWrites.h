// Writes that take nothing and report no error, as some file systems answer when full.
#pragma once

namespace test {

// While it lives, write() on any descriptor but the standard ones writes nothing and
// answers 0. After 100 such answers it fails with EIO instead, so that code which keeps
// trying ends and the test can tell how often it tried. Link ZeroWrites.cpp into the test
// program: it puts its own write() in front of the C library's.
class ZeroWrites {
public:
    ZeroWrites();
    ~ZeroWrites();
    ZeroWrites(const ZeroWrites&) = delete;
    ZeroWrites& operator=(const ZeroWrites&) = delete;

    // How many writes were answered with 0.
    int Answered() const;
};

}  // namespace test
