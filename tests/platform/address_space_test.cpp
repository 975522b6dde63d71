// A program under an address-space limit ends with a message when its memory is used up.
#include "platform/address_space.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <string>

#include "tests/support/ProgramRun.h"

namespace {

// GLib logs the failure of the allocation that formats a message, and that log fails the
// same way, recursing until the stack is gone, where no handler runs. A log with no memory
// left ends the program as out of memory, exit status 1, never by a signal.
TEST(AddressSpace, ALogWithNoMemoryLeftEndsTheProgramAsOutOfMemory) {
    if (!test::kAddressSpaceLimits) GTEST_SKIP() << "the address sanitizer needs all the space";
    test::ProgramRun run;
    run.args = {ADDRESS_SPACE_PROBE};
    run.limits = {{RLIMIT_AS, rlim_t{256} << 20}};
    const test::ProgramEnd end = test::Run(run);
    EXPECT_EQ(end.signal, 0);
    EXPECT_EQ(end.exitCode, 1);
    EXPECT_NE(end.err.find("address_space_probe: Not enough memory: the address space is "
                           "limited to 256 MB (ulimit -v)"),
              std::string::npos)
        << end.err;
}

}  // namespace
