// The file dialog: filters in Qt's form, and answers from a responder.
#include "framework/FileDialog.h"

#include <gtest/gtest.h>

#include <QWidget>

#include "framework/MessageBox.h"
#include "tests/support/ScriptedFileDialogs.h"

namespace {

// A name that already shows its patterns shows them once: the dialog adds the list it
// matches with to every name.
TEST(FileDialog, FiltersBecomeQtNameFiltersInTheSameOrder) {
    // The patterns come from the part after the bar, in its order, with blanks for semicolons and
    // "*.*" turned into "*". Brackets in a name are dropped if they hold patterns, but "(old)"
    // stays. Blanks around patterns and empty patterns vanish, and a name without patterns gives
    // no filter.
    const struct {
        const char* filter;
        const char* expected;
    } cases[] = {
        {"Still Images (*.gif;*.fpx;*.bmp;*.jpg;*.tif)|*.jpg; *.fpx; *.bmp; *.gif; *.tif|"
         "All Format|*.*||",
         "Still Images (*.jpg *.fpx *.bmp *.gif *.tif)\n"
         "All Format (*)"},
        {"GIF (*.gif)|*.gif||", "GIF (*.gif)"},
        {"Scans (old) only|*.tif||", "Scans (old) only (*.tif)"},
        {"GIF|*.gif|Bitmaps|*.bmp", "GIF (*.gif)\nBitmaps (*.bmp)"},  // no closing bars
        {"Odd| *.a ;; *.b |", "Odd (*.a *.b)"},
        {"", ""},
        {"||", ""},
        {"No patterns", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(QtNameFilters(c.filter), c.expected) << c.filter;
}

TEST(FileDialog, DoModalAnswersWithThePathChosenOrCancel) {
    // Three answers for four calls of DoModal: a path, a cancel, and an empty path that also
    // counts as a cancel. The fourth call finds nothing left and cancels too.
    test::ScriptedFileDialogs dialogs({"/pictures/a.gif", std::nullopt, ""});
    QWidget owner;
    const char* filter = "GIF (*.gif)|*.gif||";
    CFileDialog save(false, "gif", "untitled.gif", OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY, filter,
                     &owner);
    EXPECT_EQ(save.DoModal(), IDOK);
    EXPECT_EQ(save.GetPathName(), "/pictures/a.gif");

    // The null extension and file name must reach the responder as empty strings, and the missing
    // owner as null.
    CFileDialog open(true, nullptr, nullptr, OFN_HIDEREADONLY, filter);
    EXPECT_EQ(open.DoModal(), IDCANCEL);
    EXPECT_EQ(open.GetPathName(), "");
    EXPECT_EQ(open.DoModal(), IDCANCEL);  // an empty answer chose nothing
    EXPECT_EQ(open.DoModal(), IDCANCEL);  // the script is spent

    // Each call is recorded, whether it was answered with a path, cancelled or had no answer left.
    ASSERT_EQ(dialogs.shown.size(), 4u);
    const FileDialogRequest& first = dialogs.shown[0];
    EXPECT_FALSE(first.open);
    EXPECT_EQ(first.defaultExtension, "gif");
    EXPECT_EQ(first.fileName, "untitled.gif");
    EXPECT_EQ(first.flags, unsigned(OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY));
    EXPECT_EQ(first.filter, filter);
    EXPECT_EQ(first.owner, &owner);
    const FileDialogRequest& second = dialogs.shown[1];
    EXPECT_TRUE(second.open);
    EXPECT_EQ(second.defaultExtension, "");
    EXPECT_EQ(second.fileName, "");
    EXPECT_EQ(second.flags, unsigned(OFN_HIDEREADONLY));
    EXPECT_EQ(second.owner, nullptr);
}

TEST(FileDialog, AResponderIsInstalledForItsLifetimeOnly) {
    test::ScriptedFileDialogs outer({"/outer"});
    {
        // Takes over from outer until the end of this block. Outer must then answer again with its
        // one answer unused, which is why it has seen a single request at the end.
        test::ScriptedFileDialogs inner;
        inner.Script({"/inner"});
        CFileDialog dialog(true);
        EXPECT_EQ(dialog.DoModal(), IDOK);
        EXPECT_EQ(dialog.GetPathName(), "/inner");
        EXPECT_EQ(inner.shown.size(), 1u);
    }
    CFileDialog dialog(true);
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.GetPathName(), "/outer");
    EXPECT_EQ(outer.shown.size(), 1u);
}

}  // namespace
