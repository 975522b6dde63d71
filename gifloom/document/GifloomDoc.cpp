// The document: start-up hand-off, dropped files, working copies and their deletion.
#include "gifloom/document/GifloomDoc.h"

#include <filesystem>
#include <string_view>

#include "framework/FrameWnd.h"
#include "framework/MessageBox.h"
#include "framework/View.h"
#include "framework/WinApp.h"
#include "framework/resources.h"
#include "gifloom/document/file_endings.h"
#include "gifloom/document/handoff.h"
#include "gifloom/document/working_folder.h"
#include "gifloom/resources/resource_ids.h"
#include "platform/RegularFile.h"
#include "platform/ascii_case.h"
#include "platform/clipboard.h"

CGifloomDoc::~CGifloomDoc() {
    for (const std::string& copy : workingCopies_) {
        std::error_code ignored;
        std::filesystem::remove(copy, ignored);
    }
}

bool CGifloomDoc::OnNewDocument() {
    if (!CDocument::OnNewDocument()) return false;
    const CWinApp* app = AfxGetApp();
    // A program started by name has its arguments; a command line handed over as text is
    // split by the grammar of the hand-off.
    std::vector<std::string> arguments;
    if (app)
        arguments = app->Arguments() ? *app->Arguments() : SplitCommandLine(app->CommandLine());
    ReadStartupHandOff(
        handOffList_, arguments, [] { return GetClipboardText(); },
        [this](const std::string& path) { return AddPicture(path); });
    return true;
}

bool CGifloomDoc::OnOpenDocument(const std::string& path) {
    if (CFrameWnd* frame = AfxGetMainWnd()) frame->SetForegroundWindow();
    if (IsMovieName(path)) {
        AfxMessageBox(IDS_MOVIE_REFUSED, MB_OK);
        return false;
    }
    handOffList_.clear();
    handOffList_.push_back(AddPicture(path));
    return true;
}

bool CGifloomDoc::SaveModified() {
    if (CFrameWnd* frame = AfxGetMainWnd(); frame && frame->GetActiveView())
        frame->GetActiveView()->UpdateData(true);
    return CDocument::SaveModified();
}

std::string CGifloomDoc::AddPicture(const std::string& path) {
    if (!EndsWithIgnoringCase(path, "fpx")) return path;
    // A pipe or folder is not copied (reading a pipe could wait for ever): the editor
    // refuses it as no picture when it names the entry.
    if (IsOtherThanRegularFile(path)) return path;
    const std::string copy = MakeWorkingCopyName();
    if (copy.empty() || !CopyFileReplacing(path, copy)) {
        ShowMessageBox(AfxGetMainWnd(), LoadString(IDS_CANNOT_SAVE_DISK),
                       LoadString(IDS_MESSAGE_CAPTION), MB_OK | MB_ICONEXCLAMATION);
        return {};
    }
    workingCopies_.push_back(copy);
    return copy;
}
