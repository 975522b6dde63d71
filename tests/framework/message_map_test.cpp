// Message maps: the first row matching a control's notification calls its handler.
#include "framework/message_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks how DispatchCommand picks a handler from rows of a code, a first and last id, and a
// member function. A row matches when its code is equal and its range, both ends included, holds
// the id; the result tells whether one was found.
class Window {
public:
    void OnOne() { calls.push_back("one"); }
    void OnRange() { calls.push_back("range"); }
    void OnAnyChange() { calls.push_back("change"); }
    std::vector<std::string> calls;
};

// Id 10 with code 0 fits the first two rows but gives "one" alone; with code 5 it passes both and
// reaches the third.
constexpr CommandEntry<Window> kMap[] = {
    {0, 10, 10, &Window::OnOne},
    {0, 10, 12, &Window::OnRange},  // 10 is taken by the row above
    {5, 1, 99, &Window::OnAnyChange},
};

TEST(MessageMap, TheFirstMatchingRowAnswers) {
    const struct {
        int id;
        unsigned code;
        bool handled;
        const char* call;
    } cases[] = {
        {10, 0, true, "one"},    {11, 0, true, "range"},   {12, 0, true, "range"},
        {13, 0, false, nullptr}, {9, 0, false, nullptr},   {10, 5, true, "change"},
        {99, 5, true, "change"}, {100, 5, false, nullptr}, {11, 1, false, nullptr},
    };
    for (const auto& c : cases) {
        Window window;
        EXPECT_EQ(DispatchCommand<Window>(window, kMap, c.id, c.code), c.handled) << c.id;
        const std::vector<std::string> expected =
            c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{};
        EXPECT_EQ(window.calls, expected) << c.id << " " << c.code;
    }
}

}  // namespace
