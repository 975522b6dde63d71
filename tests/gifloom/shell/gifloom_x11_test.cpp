// Gifloom started as a program under a real X server: its window, and a clean end on close.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QThread>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>

#include "framework/resources.h"
#include "gifloom/resources/gifloom_resources.h"
#include "gifloom/resources/resource_ids.h"
#include "tests/support/TempFolder.h"

// Xlib's macros (Bool, Status, None) clash with Qt's and GoogleTest's names: it comes last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Runs the built program as a child process and watches it from outside, over the test's own
// connection to the X server. A test opens the display, hands picture files to Start and polls the
// server until the program's titled window is shown. It then checks the window, works it with
// xdotool or asks the program to end, and looks at how the process left. The polling helpers give
// up after a bounded wait and return an empty or false result, which the tests check.
class XConnection {
public:
    // A null name takes the server from the DISPLAY variable. Opening can fail and leave null
    // here, so each test asserts on get() before it passes the display to Xlib.
    XConnection() : display_(XOpenDisplay(nullptr)) {}
    ~XConnection() {
        if (display_) XCloseDisplay(display_);
    }
    ::Display* get() const { return display_; }

private:
    ::Display* display_;
};

// Accepts any property type, since _NET_WM_NAME holds a UTF-8 string and not the older STRING
// type. The length 1024 is in 32-bit units, so up to 4096 bytes come back. Xlib leaves data null
// for a property that is not there, which gives the empty string.
std::string PropertyText(::Display* display, Window window, const char* name) {
    const Atom property = XInternAtom(display, name, False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1024, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) != Success ||
        !data)
        return {};
    std::string text(reinterpret_cast<char*>(data), count);
    XFree(data);
    return text;
}

std::optional<long> WindowPid(::Display* display, Window window) {
    const Atom property = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) != Success ||
        !data || count != 1)
        return std::nullopt;
    // Xlib hands back 32-bit items as an array of long, even where long is 64 bits wide, so the
    // cast must be to long and not to a 32-bit type.
    const long pid = *reinterpret_cast<long*>(data);
    XFree(data);
    return pid;
}

// The program's shown top-level window with this title, once it is there.
std::optional<Window> FindShownWindow(::Display* display, long pid, const std::string& title) {
    for (int attempt = 0; attempt < 400; ++attempt) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        // Only direct children of the root are looked at, which is where top-level windows sit
        // while no window manager puts frames around them.
        XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
        std::optional<Window> found;
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes;
            // A window without a process id yields an empty optional, which never equals pid, so
            // the later checks are skipped for it. A window can carry its title before it is
            // mapped, hence the check of the map state.
            if (WindowPid(display, children[i]) == pid &&
                PropertyText(display, children[i], "_NET_WM_NAME") == title &&
                XGetWindowAttributes(display, children[i], &attributes) &&
                attributes.map_state == IsViewable)
                found = children[i];
        }
        if (children) XFree(children);
        if (found) return found;
        QThread::msleep(50);
    }
    return std::nullopt;
}

// Sends the message a window manager sends when the user clicks the close button, so the program
// can run its own closing steps.
void AskToClose(::Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    // Xlib buffers requests. The tests next wait on the process and not on the server, so without
    // this flush the message could stay in the buffer until Ended times out.
    XFlush(display);
}

// Starts the program under the X server with the given picture names.
void Start(QProcess& gifloom, const QStringList& names) {
    // The environment is read when Start is called, so a test that needs its own must set it up
    // first.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "xcb");
    gifloom.setProcessEnvironment(environment);
    gifloom.setProcessChannelMode(QProcess::ForwardedChannels);
    gifloom.start(GIFLOOM_PROGRAM, names);
}

bool Ended(QProcess& gifloom) {
    const bool ended = gifloom.waitForFinished(30000);
    if (!ended) gifloom.kill();
    return ended;
}

// The window's size and its fixed-size hints, once they equal size.
bool HasFixedSize(::Display* display, Window window, QSize size) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        XWindowAttributes attributes;
        XSizeHints hints{};
        long supplied = 0;
        // The flags are checked first, because the minimum and maximum fields mean nothing unless
        // they are set. An equal minimum and maximum is how X11 expresses a window that cannot be
        // resized.
        if (XGetWindowAttributes(display, window, &attributes) &&
            XGetWMNormalHints(display, window, &hints, &supplied) && (hints.flags & PMinSize) &&
            (hints.flags & PMaxSize) && attributes.width == size.width() &&
            attributes.height == size.height() && hints.min_width == size.width() &&
            hints.max_width == size.width() && hints.min_height == size.height() &&
            hints.max_height == size.height())
            return true;
        QThread::msleep(50);
    }
    return false;
}

TEST(GifloomOnX11, ShowsItsFixedWindowFittedToTheFormAndEndsCleanlyWhenClosed) {
    XConnection display;
    ASSERT_NE(display.get(), nullptr) << "no X server; run under xvfb-run";
    test::TempFolder pictures;
    const auto first = pictures.path() / "first.png";
    const auto second = pictures.path() / "second picture.gif";
    std::filesystem::copy_file(test::Fixture("mixed_disposal_subframes_coalesced.png"), first);
    std::filesystem::copy_file(test::Fixture("mixed_disposal_subframes.gif"), second);
    // Declared after the folder, so it is destroyed before it: when an assertion leaves the test
    // early, QProcess kills the program while the folder object still exists.
    QProcess gifloom;
    Start(gifloom,
          {QString::fromStdString(first.string()), QString::fromStdString(second.string())});
    ASSERT_TRUE(gifloom.waitForStarted());

    const auto window =
        FindShownWindow(display.get(), gifloom.processId(), "Lumicrate Animation Tool");
    ASSERT_TRUE(window.has_value()) << "no window titled Lumicrate Animation Tool";

    // Without a window manager the client area is the window: it shows the whole form.
    AfxSetResources(GifloomResources());
    const QSize form = DialogSizeInPixels(*FindDialogTemplate(IDD_GIFLOOM_FORM));
    EXPECT_TRUE(HasFixedSize(display.get(), *window, form))
        << "the window is not fixed at the form's " << form.width() << " x " << form.height();

    AskToClose(display.get(), *window);
    ASSERT_TRUE(Ended(gifloom)) << "gifloom did not end after its window was closed";
    EXPECT_EQ(gifloom.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(gifloom.exitCode(), 0);
}

// Runs xdotool with these arguments; true when it succeeded.
bool XDoTool(const QStringList& arguments) {
    QProcess tool;
    tool.start("xdotool", arguments);
    return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit &&
           tool.exitCode() == 0;
}

// The output of a program, or "" when it did not run.
std::string OutputOf(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000)) return {};
    return process.readAllStandardOutput().toStdString();
}

TEST(GifloomOnX11, PicturesHandedOverAreSavedAsOneAnimationThroughTheSaveDialog) {
    XConnection display;
    ASSERT_NE(display.get(), nullptr) << "no X server; run under xvfb-run";
    test::IsolatedEnvironment env;  // the program's own settings and temporary folder
    test::TempFolder pictures;
    QStringList names;
    for (const char* name : {"one.png", "two.png", "three.png"}) {
        std::filesystem::copy_file(test::Fixture("mixed_disposal_subframes_coalesced.png"),
                                   pictures.path() / name);
        names << QString::fromStdString((pictures.path() / name).string());
    }
    QProcess gifloom;
    Start(gifloom, names);
    ASSERT_TRUE(gifloom.waitForStarted());
    const auto window =
        FindShownWindow(display.get(), gifloom.processId(), "Lumicrate Animation Tool");
    ASSERT_TRUE(window.has_value());
    AfxSetResources(GifloomResources());
    const DialogTemplate& form = *FindDialogTemplate(IDD_GIFLOOM_FORM);
    ASSERT_TRUE(HasFixedSize(display.get(), *window, DialogSizeInPixels(form)));

    // The user clicks Save and types the name into the dialog that comes.
    const QPoint save = DialogUnitsToPixels(form, 65, 264, 55, 15).center();
    ASSERT_TRUE(XDoTool({"mousemove", "--window", QString::number(*window),
                         QString::number(save.x()), QString::number(save.y()), "click", "1"}));
    const auto dialog = FindShownWindow(display.get(), gifloom.processId(), "Save As");
    ASSERT_TRUE(dialog.has_value()) << "no save dialog";
    const std::string out = (pictures.path() / "made.gif").string();
    ASSERT_TRUE(XDoTool({"mousemove", "--window", QString::number(*dialog), "20", "20"}));
    ASSERT_TRUE(XDoTool({"key", "ctrl+a"}));
    ASSERT_TRUE(XDoTool({"type", "--delay", "5", QString::fromStdString(out)}));
    ASSERT_TRUE(XDoTool({"key", "Return"}));

    bool written = false;
    for (int attempt = 0; attempt < 400 && !written; ++attempt) {
        std::error_code ec;
        written = std::filesystem::file_size(out, ec) > 0 && !ec;
        if (!written) QThread::msleep(50);
    }
    ASSERT_TRUE(written) << "nothing was saved at " << out;
    // ImageMagick reads the three pictures, alike, as one frame shown for the three
    // intervals, at the animation size.
    const std::string frames =
        OutputOf("identify", {"-format", "%W x %H %T\n", QString::fromStdString(out)});
    EXPECT_EQ(frames, "24 x 112 0\n");  // half the first, the defaults

    AskToClose(display.get(), *window);
    ASSERT_TRUE(Ended(gifloom));
    EXPECT_EQ(gifloom.exitCode(), 0);
}

TEST(GifloomOnX11, ATerminationSignalStillDeletesTheWorkingCopies) {
    XConnection display;
    ASSERT_NE(display.get(), nullptr) << "no X server; run under xvfb-run";
    test::IsolatedEnvironment env;  // the program's own temporary folder
    test::TempFolder pictures;
    const auto scan = pictures.Write("scan.fpx", "flashpix");
    QProcess gifloom;
    Start(gifloom, {QString::fromStdString(scan.string())});
    ASSERT_TRUE(gifloom.waitForStarted());
    ASSERT_TRUE(FindShownWindow(display.get(), gifloom.processId(), "Lumicrate Animation Tool"));

    auto filesEndingIn = [&](const std::string& end) {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(env.TempDir()))
            count += entry.path().string().ends_with(end);
        return count;
    };
    // Without a copy here to begin with, finding none after the signal would prove nothing.
    ASSERT_EQ(filesEndingIn(".fpx"), 1);
    kill(static_cast<pid_t>(gifloom.processId()), SIGTERM);
    ASSERT_TRUE(Ended(gifloom)) << "gifloom did not end on SIGTERM";
    // SIGTERM left to its default action would show as a crash exit. A normal exit with code 0
    // means the program caught it and ended through its own code.
    EXPECT_EQ(gifloom.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(gifloom.exitCode(), 0);
    EXPECT_EQ(filesEndingIn(".fpx"), 0);
    // One .tmp file is expected to remain, so a clean-up that emptied the whole folder would fail
    // here.
    EXPECT_EQ(filesEndingIn(".tmp"), 1);
}

}  // namespace
