// Component objects: found by class id in the store, loaded, called by number, released once.
#include "platform/component/OleDispatchDriver.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/registry/Registry.h"
#include "tests/platform/component/UiLibraryStub.h"

namespace {

// Registers a library under a class id's InprocServer32 key, by hand or through UiLibraryStub, and
// has COleDispatchDriver create an object from it. The fixture gives each test a settings store of
// its own, so a class is known only if that test registered it. What the driver returned is
// compared with the test's answer, and what reached the library with the stub's log.
class OleDispatchDriverTest : public testing::Test {
protected:
    test::IsolatedEnvironment env;
};

TEST_F(OleDispatchDriverTest, AnUnregisteredClassIsNotCreated) {
    COleDispatchDriver driver;
    EXPECT_FALSE(driver.CreateDispatch(test::kUiLibClassId));
    EXPECT_FALSE(driver.HasDispatch());
    // With no object held, a call gives no value.
    const DispatchArgument args[] = {std::int32_t{1}};
    EXPECT_EQ(driver.InvokeMethod(1, args), std::nullopt);
}

TEST_F(OleDispatchDriverTest, AClassWhoseLibraryIsMissingOrNotAComponentIsNotCreated) {
    test::SetMachineValue(
        std::string("SOFTWARE\\Classes\\CLSID\\") + test::kUiLibClassId + "\\InprocServer32", "",
        REG_SZ, (env.Root() / "nowhere.so").string() + '\0');
    COleDispatchDriver driver;
    EXPECT_FALSE(driver.CreateDispatch(test::kUiLibClassId));
    // The C library does load, but it has no LcCreateObject to make an object with.
    test::SetMachineValue(
        std::string("SOFTWARE\\Classes\\CLSID\\") + test::kUiLibClassId + "\\InprocServer32", "",
        REG_SZ, std::string("libc.so.6") + '\0');
    EXPECT_FALSE(driver.CreateDispatch(test::kUiLibClassId));
    EXPECT_FALSE(driver.HasDispatch());
}

TEST_F(OleDispatchDriverTest, MethodsAreCalledByNumberWithTheirArguments) {
    test::UiLibraryStub stub(env.Root(), 7);
    {
        // The inner scope ends the driver before the log is read; otherwise "release" would not be
        // in it yet.
        COleDispatchDriver driver;
        ASSERT_TRUE(driver.CreateDispatch(test::kUiLibClassId));
        const DispatchArgument args[] = {std::int32_t{42}, std::int32_t{-3},
                                         std::string("Lumicrate")};
        EXPECT_EQ(driver.InvokeMethod(1, args), 7);
        // The stub returns an error for any number but 1, after logging the call.
        EXPECT_EQ(driver.InvokeMethod(9, {}), std::nullopt);  // the object's error
    }
    EXPECT_EQ(stub.Calls(), (std::vector<std::string>{std::string("create ") + test::kUiLibClassId,
                                                      "invoke 1 i4:42 i4:-3 str:Lumicrate",
                                                      "invoke 9", "release"}));
}

TEST_F(OleDispatchDriverTest, TheObjectIsReleasedOnceWhicheverWayItGoes) {
    test::UiLibraryStub stub(env.Root());
    {
        COleDispatchDriver driver;
        ASSERT_TRUE(driver.CreateDispatch(test::kUiLibClassId));
        driver.ReleaseDispatch();
        EXPECT_FALSE(driver.HasDispatch());
        // Neither this second call nor the destructor may log another "release".
        driver.ReleaseDispatch();
    }
    const auto calls = stub.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "release"), 1);
}

}  // namespace
