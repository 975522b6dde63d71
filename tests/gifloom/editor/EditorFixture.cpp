// Starting the editor for tests, and driving its controls as a user does.
#include "tests/gifloom/editor/EditorFixture.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "tests/gifloom/imaging/imaging_test_pictures.h"

namespace test {

// Starts the program inside the test process and drives its editor by sending events to the
// widgets themselves, so that the editor's own handlers run as they do for a user. Start has to
// come first, because the view, the list and the controls are reached through the gifloom pointer
// it fills. The input methods send a mouse, key or accessibility action and then let events run,
// so a test can check the outcome at once. Pictures are written to the test's folder and enter the
// list through a scripted file dialog, while WhileModal handles windows that hold up their caller.
void EditorTest::Start(const std::string& commandLine) {
    gifloom = std::make_unique<StartedGifloom>(commandLine);
    ASSERT_TRUE(gifloom->started);
    gifloom->RunUntilStarted();
    ASSERT_FALSE(View().StartupPending);
    // Qt gives the keyboard focus to a widget in the active window, and TypeAndLeave depends on
    // focus moving from control to control. A failed ASSERT here returns from Start only; the test
    // body goes on.
    gifloom->Frame()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(gifloom->Frame()));
}

std::vector<std::string> EditorTest::Entries() const {
    std::vector<std::string> texts;
    for (int i = 0; i < List().GetCount(); ++i) texts.push_back(List().GetText(i));
    return texts;
}

std::string EditorTest::PathOf(int index) const {
    // The item data, not the position in the list, is the key into the path table.
    return View().PathTable.at(List().GetItemData(index));
}

std::string EditorTest::Picture(const std::string& name, int width, int height) const {
    return Save(TwoHalves(width, height), folder / name).string();
}

std::string EditorTest::AnimatedGif(const std::string& name) const {
    const auto path = folder / name;
    // copy_file without options throws if the target exists, so a name can be used again only
    // after its file is removed.
    std::filesystem::copy_file(Fixture("mixed_disposal_subframes.gif"), path);
    return path.string();
}

void EditorTest::AddAndCorrupt(const std::string& name) {
    // One band of noise times a vector of three factors gives three bands. Noise compresses badly,
    // so the second half of the file surely holds pixel data.
    const vips::VImage noise =
        (vips::VImage::gaussnoise(300, 200) * std::vector<double>{1, 0.5, 0.25})
            .cast(VIPS_FORMAT_UCHAR)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    const std::string path = Save(noise, folder / name).string();
    // The editor has to take the picture while the file is still whole; the damage comes after.
    Add(path);
    const std::string whole = ReadFile(path);
    folder.Write(name, whole.substr(0, whole.size() / 2));
}

void EditorTest::Add(const std::string& path) {
    // The answer is queued before the click, because the dialog asks for it while the click is
    // being handled.
    dialogs.Script({path});
    Click(IDC_ADD);
}

void EditorTest::Click(int id) {
    auto* button = qobject_cast<QAbstractButton*>(Control(id));
    ASSERT_NE(button, nullptr) << id;
    // Radio buttons and check boxes take clicks on their mark and caption only.
    const QPoint at = qobject_cast<QPushButton*>(button)
                          ? button->rect().center()
                          : QPoint(button->height() / 2, button->height() / 2);
    QTest::mouseClick(button, Qt::LeftButton, {}, at);
    QApplication::processEvents();
}

void EditorTest::TypeAndLeave(int id, const std::string& text) {
    QLineEdit* edit = Edit(id);
    edit->setFocus(Qt::TabFocusReason);
    // Deleting the selection first lets an empty text empty the edit; keyClicks with no characters
    // would leave the old value standing.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, QString::fromStdString(text));
    List().setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
}

void EditorTest::ClickEntry(int index) {
    // The rectangle is in the viewport's coordinates, so the click goes to the viewport and not to
    // the list widget around it.
    const QRect rect = List().visualItemRect(List().item(index));
    QTest::mouseClick(List().viewport(), Qt::LeftButton, {}, rect.center());
    QApplication::processEvents();
}

void EditorTest::Press(std::initializer_list<int> ids) {
    for (int id : ids) {
        QAccessibleInterface* control = QAccessible::queryAccessibleInterface(Control(id));
        ASSERT_NE(control, nullptr) << id;
        ASSERT_NE(control->actionInterface(), nullptr) << id;
        control->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }
    // A press is shown before its click lands, a tenth of a second later.
    QTest::qWait(250);
}

void EditorTest::Toggle(int id) {
    QAccessibleInterface* control = QAccessible::queryAccessibleInterface(Control(id));
    ASSERT_NE(control, nullptr) << id;
    ASSERT_NE(control->actionInterface(), nullptr) << id;
    control->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QApplication::processEvents();
}

namespace {

void CloseModal(QWidget* modal) {
    if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
}

}  // namespace

EditorTest::ModalRun EditorTest::WhileModal(const std::function<void()>& open,
                                            const std::function<void(QWidget&)>& act) {
    ModalRun run;
    QWidget* first = nullptr;
    QTimer poll;
    poll.setInterval(20);
    // open blocks in the modal window's own event loop, and this timer fires inside that loop.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || first) return;
        // Set before act runs, so that a timeout during act cannot start act a second time.
        first = modal;
        run.acted = true;
        act(*modal);
        // act may have closed the window itself; then there is nothing left to close.
        if (QApplication::activeModalWidget() == first) CloseModal(first);
    });
    // A second modal window would wait for an answer nobody gives.
    QTimer sweep;
    // A timer of its own, because act may be stuck in a second window inside the poll's handler.
    sweep.setInterval(20);
    QObject::connect(&sweep, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !first || modal == first) return;
        ++run.othersOpened;
        CloseModal(modal);
    });
    // Both timers must run before open is called, since open returns only when its window is gone.
    // If no modal window comes up, acted stays false.
    poll.start();
    sweep.start();
    open();
    poll.stop();
    sweep.stop();
    QApplication::processEvents();
    return run;
}

}  // namespace test
