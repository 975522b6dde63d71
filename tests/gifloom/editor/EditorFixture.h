// Gifloom started in-process with its editor taken over, and pictures made for the editor.
#pragma once

#include <gtest/gtest.h>

#include <QLineEdit>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "framework/DragListBox.h"
#include "gifloom/imaging/control/Lead.h"
#include "gifloom/resources/resource_ids.h"
#include "tests/gifloom/shell/StartedGifloom.h"
#include "tests/support/ScriptedFileDialogs.h"
#include "tests/support/ScriptedMessageBoxes.h"
#include "tests/support/TempFolder.h"

namespace test {

class EditorTest : public testing::Test {
protected:
    // Starts the program with these picture names and runs its deferred start-up.
    void Start(const std::string& commandLine = "");

    CGifloomView& View() const { return *gifloom->View(); }
    CDragListBox& List() const { return *View().ImageList; }
    CLead& Preview() const { return *View().PreviewControl; }
    QWidget* Control(int id) const { return View().GetDlgItem(id); }
    QLineEdit* Edit(int id) const { return qobject_cast<QLineEdit*>(Control(id)); }
    // The entries' texts, top first.
    std::vector<std::string> Entries() const;
    // The path behind entry index, through its item data.
    std::string PathOf(int index) const;

    // A picture of width x height written as name (its format from the name's ending).
    std::string Picture(const std::string& name, int width, int height) const;
    // An animated GIF of 7 pages.
    std::string AnimatedGif(const std::string& name) const;
    // Adds a noisy picture, then cuts its file in half: its header still reads, so only
    // drawing its pixels finds the fault.
    void AddAndCorrupt(const std::string& name);
    // Adds path through the Add button, the file dialog answering with it.
    void Add(const std::string& path);
    // Clicks a button of the form as the user does.
    void Click(int id);
    // Types text into an edit, replacing what it held, then moves the focus to the list.
    void TypeAndLeave(int id, const std::string& text);
    // Selects entry index with the mouse.
    void ClickEntry(int index);
    // Presses push buttons, or toggles a check box or radio button, through their
    // accessibility interface, as a screen reader does; waits until the presses have landed.
    void Press(std::initializer_list<int> ids);
    void Toggle(int id);
    // What WhileModal saw: whether act ran, and how many other modal windows opened while
    // the first was up (each was closed at once).
    struct ModalRun {
        bool acted = false;
        int othersOpened = 0;
    };
    // Runs open, which shows a modal window and waits in it; once a modal window is up, act
    // runs on it and then the window is closed as Esc closes it.
    ModalRun WhileModal(const std::function<void()>& open,
                        const std::function<void(QWidget&)>& act);

    IsolatedEnvironment env;
    TempFolder folder;
    ScriptedMessageBoxes boxes;
    ScriptedFileDialogs dialogs;
    std::unique_ptr<StartedGifloom> gifloom;
};

}  // namespace test
