// A C library locale for the length of a scope, from the locales the test build compiles.
#include "tests/support/ScopedLocale.h"

#include <clocale>
#include <cstdlib>

namespace test {

ScopedLocale::ScopedLocale(const char* name) {
    former_ = std::setlocale(LC_ALL, nullptr);
    // glibc reads LOCPATH at every setlocale call.
    setenv("LOCPATH", GIFLOOM_TEST_LOCALES, 1);
    active_ = std::setlocale(LC_ALL, name) != nullptr;
}

ScopedLocale::~ScopedLocale() {
    std::setlocale(LC_ALL, former_.c_str());
    unsetenv("LOCPATH");
}

}  // namespace test
