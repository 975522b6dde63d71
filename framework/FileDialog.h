// The file dialog: asks the user for one file to open or a name to save under.
#pragma once

#include <optional>
#include <string>

class QWidget;

// Options, as the programs give them.
enum : unsigned {
    OFN_READONLY = 0x1,
    OFN_OVERWRITEPROMPT = 0x2,  // a save asks before replacing a file
    OFN_HIDEREADONLY = 0x4,     // no "open read-only" check box (this framework shows none)
    OFN_NOTESTFILECREATE = 0x10000,  // the dialog itself creates no file to test the name
};

// What a dialog is asked to show.
struct FileDialogRequest {
    bool open = true;
    std::string defaultExtension;
    std::string fileName;
    std::string filter;  // "Description|patterns|...||"
    unsigned flags = 0;
    QWidget* owner = nullptr;
};

// Answers dialogs instead of a window: a test's script. Nothing = cancelled.
class FileDialogResponder {
public:
    virtual ~FileDialogResponder() = default;
    virtual std::optional<std::string> Answer(const FileDialogRequest& request) = 0;
};

// Routes every later dialog to responder (null: back to windows). Returns the one replaced.
FileDialogResponder* SetFileDialogResponder(FileDialogResponder* responder);

// The filter text turned into the name filters a Qt dialog takes, in the same order:
// "Still (*.jpg; *.gif)|*.jpg; *.gif|All|*.*||" gives "Still (*.jpg; *.gif) (*.jpg *.gif)"
// and "All (*)".
std::string QtNameFilters(const std::string& filter);

class CFileDialog {
public:
    CFileDialog(bool openFileDialog, const char* defaultExtension = nullptr,
                const char* fileName = nullptr, unsigned flags = 0, const char* filter = nullptr,
                QWidget* owner = nullptr);

    // IDOK when the user chose a file, IDCANCEL otherwise.
    int DoModal();
    // The chosen file's full path.
    const std::string& GetPathName() const { return path_; }

private:
    FileDialogRequest request_;
    std::string path_;
};
