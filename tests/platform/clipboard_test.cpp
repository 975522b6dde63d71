// Clipboard text as the hand-off reads it.
#include "platform/clipboard.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace {

// Puts text or other data on the application's clipboard and checks what GetClipboardText makes of
// it. The destructor empties the clipboard, so nothing one test put there reaches the next.
class ClipboardTest : public testing::Test {
protected:
    ~ClipboardTest() override { QGuiApplication::clipboard()->clear(); }
    void Put(const QString& text) { QGuiApplication::clipboard()->setText(text); }
};

TEST_F(ClipboardTest, GivesTheTextAsUtf8) {
    Put(QString::fromUtf8("/p/caf\xC3\xA9.jpg\r\n/p/b.bmp"));
    EXPECT_EQ(GetClipboardText(), "/p/caf\xC3\xA9.jpg\r\n/p/b.bmp");
}

TEST_F(ClipboardTest, EndsAtTheFirstZero) {
    // The 7 is the byte count of "a.bmp\nb": 5 + 1 + 1. The zero sits inside the string, and the
    // text after it is dropped.
    Put(QString::fromUtf8("a.bmp\nb", 7) + QChar(0) + QStringLiteral("\nc.bmp"));
    EXPECT_EQ(GetClipboardText(), "a.bmp\nb");
}

TEST_F(ClipboardTest, NothingWhenItHoldsNoText) {
    QGuiApplication::clipboard()->clear();
    EXPECT_EQ(GetClipboardText(), std::nullopt);
    // The clipboard takes ownership in setMimeData, so the test does not delete it.
    auto* data = new QMimeData;
    data->setData("image/png", QByteArray("\x89PNG"));
    QGuiApplication::clipboard()->setMimeData(data);
    EXPECT_EQ(GetClipboardText(), std::nullopt);
}

}  // namespace
