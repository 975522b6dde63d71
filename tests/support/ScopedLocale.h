// A C library locale for the length of a scope, from the locales the test build compiles.
#pragma once

#include <string>

namespace test {

// Switches every locale category to name (e.g. "tr_TR.UTF-8") and back to the former one
// at the end of the scope. The test build compiles the locales that tests need into its own
// folder, so they need not be installed on the machine.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* name);
    ~ScopedLocale();
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

    bool Active() const { return active_; }

private:
    std::string former_;
    bool active_ = false;
};

}  // namespace test
