// The display Qt would open, tried before Qt is started, so that a dead one is told apart.
#include "framework/display.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"

namespace {

struct DisplayCase {
    const char* platform;  // QT_QPA_PLATFORM
    const char* display;   // DISPLAY
    const char* wayland;   // WAYLAND_DISPLAY
    const char* problem;   // part of the answer, or null when the display is usable
};

// No X server listens on display 4097, and no Wayland socket has that path.
const DisplayCase kCases[] = {
    {"", ":4097", "", "\":4097\""},
    {"xcb", ":4097", "", "\":4097\""},
    {"xcb:foo=1;offscreen", ":4097", "", "\":4097\""},
    {"", "", "", "DISPLAY is not set"},
    {"wayland", ":4097", "/nonexistent/wayland-4097", "wayland-4097"},
    {"offscreen", "", "", nullptr},
    {"minimal", ":4097", "", nullptr},
};

TEST(DisplayProblem, TriesTheDisplayOfThePlatformQtWouldUse) {
    for (const DisplayCase& c : kCases) {
        test::ScopedEnv platform("QT_QPA_PLATFORM", c.platform);
        test::ScopedEnv display("DISPLAY", c.display);
        test::ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland);
        const auto problem = DisplayProblem();
        if (!c.problem) {
            EXPECT_FALSE(problem) << c.platform << ": " << *problem;
        } else {
            ASSERT_TRUE(problem) << c.platform << " " << c.display;
            EXPECT_NE(problem->find(c.problem), std::string::npos) << *problem;
        }
    }
}

// Qt's own options on the command line win over the environment, as they do in Qt.
TEST(DisplayProblem, QtOptionsAmongTheArgumentsNameThePlatformAndDisplay) {
    test::ScopedEnv wayland("WAYLAND_DISPLAY", "");
    const struct {
        const char* platform;  // QT_QPA_PLATFORM
        const char* display;   // DISPLAY
        std::vector<std::string> arguments;
        const char* problem;
    } cases[] = {
        {"", "", {"-platform", "offscreen", "a.jpg"}, nullptr},
        {"", "", {"a.jpg", "--platform", "minimal"}, nullptr},
        {"offscreen", "", {"-platform", "xcb", "-display", ":4097"}, "\":4097\""},
        {"", ":4097", {"-display"}, "\":4097\""},  // an option without its value is not one
        {"offscreen", "", {"-style", "Fusion"}, nullptr},
    };
    for (const auto& c : cases) {
        test::ScopedEnv platform("QT_QPA_PLATFORM", c.platform);
        test::ScopedEnv display("DISPLAY", c.display);
        std::vector<std::string> arguments = c.arguments;
        std::vector<char*> pointers;
        for (std::string& argument : arguments) pointers.push_back(argument.data());
        const auto problem = DisplayProblem(pointers);
        if (!c.problem) {
            EXPECT_FALSE(problem) << *problem;
        } else {
            ASSERT_TRUE(problem) << c.arguments.front();
            EXPECT_NE(problem->find(c.problem), std::string::npos) << *problem;
        }
    }
}

}  // namespace
