// Errors that escape a handler: shown in a box, and the program goes on.
#include "framework/command_report.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "framework/MessageBox.h"
#include "tests/support/ScriptedMessageBoxes.h"

namespace {

// Covers RunHandler, which turns an exception leaving a handler into a message box and a false
// result, and returns true when nothing is thrown. Scripted boxes record what would be shown; a
// throwing responder replaces them to test a failure during the report itself.
TEST(CommandReport, WhatEscapesAHandlerIsShownAndReportedAsAFailure) {
    const struct {
        std::function<void()> handler;
        const char* text;
    } cases[] = {
        {[] { throw std::runtime_error("boom"); }, "boom"},
        {[] { throw std::bad_alloc(); }, "Out of memory."},
        {[] { throw std::logic_error(""); }, ""},
        {[] { throw 42; }, "An unknown error occurred."},
    };
    for (const auto& c : cases) {
        // A fresh recorder for each case, so the count of one belongs to this handler alone.
        test::ScriptedMessageBoxes boxes;
        EXPECT_FALSE(RunHandler(c.handler)) << c.text;
        ASSERT_EQ(boxes.shown.size(), 1u) << c.text;
        EXPECT_EQ(boxes.shown[0].text, c.text);
        EXPECT_EQ(boxes.shown[0].type, unsigned(MB_OK | MB_ICONEXCLAMATION));
    }
}

TEST(CommandReport, AHandlerThatSucceedsShowsNothing) {
    test::ScriptedMessageBoxes boxes;
    int runs = 0;
    EXPECT_TRUE(RunHandler([&] { ++runs; }));
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(boxes.shown.empty());
}

// A responder that fails as the box is asked for.
class FailingBoxes : public MessageBoxResponder {
public:
    // The former responder is kept and put back by the destructor, so nested responders must end
    // in reverse order.
    FailingBoxes() : previous_(SetMessageBoxResponder(this)) {}
    ~FailingBoxes() override { SetMessageBoxResponder(previous_); }
    int Answer(const MessageBoxRequest&) override { throw std::bad_alloc(); }

private:
    MessageBoxResponder* previous_;
};

TEST(CommandReport, ABoxThatCannotBeShownDoesNotEndTheProgram) {
    FailingBoxes boxes;
    // The bad_alloc is thrown while "boom" is being reported; it must end as the same false result
    // and not escape.
    EXPECT_FALSE(RunHandler([] { throw std::runtime_error("boom"); }));
}

}  // namespace
