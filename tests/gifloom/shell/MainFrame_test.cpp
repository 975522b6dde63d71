// The main frame's shape and its use of the suite's UI library object.
#include "gifloom/shell/MainFrame.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "platform/registry/Registry.h"
#include "tests/platform/component/UiLibraryStub.h"

namespace {

using Calls = std::vector<std::string>;

// Checks the window shape CMainFrame asks for and how it creates, attaches and releases the
// suite's UI library object. A stub takes the library's place and records the calls it gets as
// text, so that their order can be compared. The UseUILib value under this key decides whether
// attaching is tried.
constexpr const char* kSuiteKey = "SOFTWARE\\Veltro Corporation\\Lumicrate";

TEST(MainFrame, AsksForAFixedWindowWithoutMenu) {
    CMainFrame frame;
    CREATESTRUCT cs;
    // Any handle other than zero will do; it shows that the frame clears the menu.
    cs.hMenu = 128;
    ASSERT_TRUE(frame.PreCreateWindow(cs));
    EXPECT_EQ(cs.hMenu, 0u);
    EXPECT_EQ(cs.cx, 617);
    EXPECT_EQ(cs.cy, 511);
    // Compared as a whole, so a sizing border or a minimise or maximise box would fail.
    EXPECT_EQ(cs.style, WS_CAPTION | WS_SYSMENU);
    EXPECT_EQ(cs.x, CW_USEDEFAULT);
}

// How the suite's settings switch the UI library: the value written (none: absent).
struct UiLibCase {
    const char* name;
    bool keyExists;
    std::optional<unsigned> useUiLib;
    // Zero accepts the attachment; the 3 in the table stands for a refusal.
    int attachAnswer;
    bool attached;
};

class UiLibrary : public testing::TestWithParam<UiLibCase> {
protected:
    test::IsolatedEnvironment env;
};

TEST_P(UiLibrary, IsAttachedWhenSwitchedOnAndAccepting) {
    const UiLibCase& c = GetParam();
    test::UiLibraryStub stub(env.Root(), c.attachAnswer);
    // An unrelated value makes the key exist without UseUILib, which keeps an absent value apart
    // from an absent key. The length 2 includes the string's terminating zero.
    if (c.keyExists) test::SetMachineValue(kSuiteKey, "Other", REG_SZ, std::string("x", 2));
    if (c.useUiLib) test::SetMachineNumber(kSuiteKey, "UseUILib", *c.useUiLib);

    auto frame = std::make_unique<CMainFrame>();
    EXPECT_EQ(frame->UiLibAttached, c.attached);
    const Calls create{std::string("create ") + test::kUiLibClassId};
    const std::string attach = "invoke 1 i4:" + std::to_string(getpid()) +
                               " i4:" + std::to_string(gettid()) + " str:Lumicrate";
    Calls expected = create;
    // An empty optional is unequal to 0u, so an absent value expects the attach call just as 1
    // does.
    if (c.useUiLib != 0u) expected.push_back(attach);
    // An object that is not attached is released while the frame is being built; an attached one
    // is kept until the frame goes.
    if (!c.attached) expected.push_back("release");
    EXPECT_EQ(stub.Calls(), expected);

    frame.reset();  // released once, whichever way it was kept
    if (c.attached) expected.push_back("release");
    EXPECT_EQ(stub.Calls(), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, UiLibrary,
                         testing::Values(UiLibCase{"SwitchedOff", true, 0u, 0, false},
                                         UiLibCase{"SwitchedOn", true, 1u, 0, true},
                                         UiLibCase{"ValueAbsent", true, std::nullopt, 0, true},
                                         UiLibCase{"KeyAbsent", false, std::nullopt, 0, true},
                                         UiLibCase{"AttachRefused", true, 1u, 3, false}),
                         [](const auto& info) { return info.param.name; });

TEST(UiLibraryNotInstalled, TheFrameWorksWithoutIt) {
    test::IsolatedEnvironment env;
    CMainFrame frame;
    EXPECT_FALSE(frame.UiLibAttached);
}

TEST(UiLibrarySwitch, AValueThatIsNotAFourByteNumberLeavesItOn) {
    test::IsolatedEnvironment env;
    test::UiLibraryStub stub(env.Root());
    // Eight zero bytes would mean off if read as a number, but type and size are wrong, so the
    // value is ignored and the library stays on.
    test::SetMachineValue(kSuiteKey, "UseUILib", REG_BINARY, std::string(8, '\0'));
    CMainFrame frame;
    EXPECT_TRUE(frame.UiLibAttached);
}

}  // namespace
