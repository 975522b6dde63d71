// System metrics from the screen.
#include "platform/metrics.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

namespace {

// Compares each metric with the primary screen's own geometry, full for the screen size and
// available for the maximized size, so the test holds on any display.
TEST(GetSystemMetrics, ComeFromThePrimaryScreen) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), screen->geometry().width());
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), screen->geometry().height());
    EXPECT_EQ(GetSystemMetrics(SM_CXMAXIMIZED), screen->availableGeometry().width());
    EXPECT_EQ(GetSystemMetrics(SM_CYMAXIMIZED), screen->availableGeometry().height());
    EXPECT_GT(GetSystemMetrics(SM_CXDLGFRAME), 0);
    // An index that is not known gives 0.
    EXPECT_EQ(GetSystemMetrics(12345), 0);
}

}  // namespace
