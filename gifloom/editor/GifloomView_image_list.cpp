// The editor's image list: naming and inserting entries, Add, Delete, the preview of the
// selected entry, and the command buttons that follow the list.
#include <cstring>
#include <filesystem>

#include "framework/DragListBox.h"
#include "framework/FileDialog.h"
#include "framework/MessageBox.h"
#include "framework/WaitCursor.h"
#include "framework/WinApp.h"
#include "framework/resources.h"
#include "gifloom/animation/picture_kinds.h"
#include "gifloom/document/file_endings.h"
#include "gifloom/editor/GifloomView.h"
#include "gifloom/imaging/common/ImagingError.h"
#include "gifloom/imaging/control/Lead.h"
#include "gifloom/resources/resource_ids.h"
#include "platform/RegularFile.h"

using animation::IsAnimatedGif;
using animation::IsBurstPicture;

namespace {

// The operating system's text for an error, cut to the 255 characters a box takes.
std::string SystemErrorText(int error) {
    return std::string(std::strerror(error)).substr(0, 255);
}

}  // namespace

// An entry's item data is an index into PathTable, not a row number, so the path stays with its
// entry when rows above it are inserted or deleted. An index outside the table throws
// std::out_of_range.
const std::string& CGifloomView::PathOf(int index) const {
    return PathTable.at(ImageList->GetItemData(index));
}

void CGifloomView::ShowMessage(const std::string& text) {
    ShowMessageBox(this, text, LoadString(IDS_MESSAGE_CAPTION), MB_OK | MB_ICONEXCLAMATION);
}

// With number 1 or more the name is only built, and the file is not opened: "cat.gif" and 3 give
// "cat.gif #003". With 0 the file is also opened and queried, and an empty result means it was
// refused and the user has been told why.
std::string CGifloomView::MakeEntryName(const std::string& path, int number) {
    std::error_code error;
    std::string name;
    if (!path.empty() && std::filesystem::exists(path, error))
        name = std::filesystem::path(path).filename().string();
    if (number >= 1) {
        // The largest int has ten digits, so the suffix needs at most 13 bytes with its
        // terminator; a number above 999 simply widens it.
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, " #%03d", number);
        return name + suffix;
    }
    // A pipe or device under the name opens without waiting and is then refused by the
    // query below as no picture.
    // The file is named, as the command line names it: a name handed over at start is
    // shown nowhere else.
    if (const RegularFile file(path); file.Error() != 0) {
        ShowMessage(path + ": " + SystemErrorText(file.Error()));
        return {};
    }
    try {
        WorkControl->QueryFile(path, 2);
        if (IsAnimatedGif(WorkControl->FilePageCount(), WorkControl->FileFormatCode()))
            name += " (AnimeGif)";
    } catch (const imaging::ImagingError& e) {
        ShowMessage(e.UserText());
        return {};
    }
    return name;
}

// Puts the entry below the selected one, or at the end when none is selected. The selection is
// left for the caller to move, and since nothing is returned, callers compare GetCount before and
// after to learn whether the entry went in.
void CGifloomView::InsertEntry(const std::string& path, const std::string& name) {
    if (name.empty()) return;
    CWaitCursor wait;
    if (PreviewControl->QueryFile(path, 2) != 0) return;
    const int selected = ImageList->GetCurSel();
    const int at = ImageList->InsertString(selected == LB_ERR ? -1 : selected + 1, name);
    // Each insertion takes a new slot, even for a path already in the table, so the index of the
    // last slot belongs to this entry alone.
    PathTable.push_back(path);
    ImageList->SetItemData(at, PathTable.size() - 1);
}

void CGifloomView::OnAdd() {
    CFileDialog dialog(true, nullptr, nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                       LoadString(IDS_ADD_FILTER).c_str());
    if (dialog.DoModal() != IDOK) return;
    const std::string path = dialog.GetPathName();
    if (IsMovieName(path)) {
        AfxMessageBox(IDS_MOVIE_REFUSED, MB_OK);
        return;
    }
    InsertNewEntryAndSelect(path);
    ShowPreview();
    // A picture refused leaves the selection where it was, which previews nothing; naming
    // it read its file on the work control all the same.
    UpdateButtonStates();
}

// With no selection the entry is appended, so the old count is its index: in a list of 3 it
// becomes entry 3.
void CGifloomView::InsertNewEntryAndSelect(const std::string& path) {
    const int selected = ImageList->GetCurSel();
    const int before = ImageList->GetCount();
    InsertEntry(path, MakeEntryName(path, 0));
    if (ImageList->GetCount() > before)
        ImageList->SetCurSel(selected == LB_ERR ? before : selected + 1);
}

// The selection moves to the entry that slid into the gap, or to the new last one: deleting index
// 2 of 3 leaves 2 entries and selects 1. Deleting the only entry gives -1, no selection.
void CGifloomView::OnDelete() {
    const int k = ImageList->GetCurSel();
    if (k == LB_ERR) return;
    ImageList->DeleteString(k);
    PreviewControl->SetPictureHandle(0);
    const int left = ImageList->GetCount();
    // Previewing no selection resets LastPreviewedIndex. Without that, the next entry, which often
    // has the same index k, would be taken for the one already shown.
    ImageList->SetCurSel(-1);
    ShowPreview();
    ImageList->SetCurSel(k == left ? k - 1 : k);
    ShowPreview();
    UpdateButtonStates();
}

void CGifloomView::ShowPreview() {
    const int k = ImageList->GetCurSel();
    // The comparison is by index, not by path, so code that changes what stands at an index must
    // reset LastPreviewedIndex first.
    if (k == LB_ERR || k == LastPreviewedIndex) {
        LastPreviewedIndex = k;
        return;
    }
    CWaitCursor wait;
    PreviewControl->SetRedrawEnabled(false);
    PreviewControl->SetPlaying(false);
    PreviewControl->SetLoadDisplaySetting(false);
    const std::string path = PathOf(k);
    bool loaded = false;
    try {
        loaded = PreviewControl->LoadFromFile(path, 0, 0, -1) == 0;
    } catch (const imaging::ImagingError& e) {
        ImageList->DrawInsert(-1);
        ShowMessage(e.UserText());
        // OnDelete previews the neighbouring entry through this same function, so a run of
        // unreadable files is removed one by one until a picture loads or the list is empty.
        OnDelete();
    }
    if (!loaded) {
        PreviewControl->SetRedrawEnabled(true);
        UpdateButtonStates();
        return;
    }
    const animation::PixelSize box{static_cast<int>(PreviewControl->ViewWidth()),
                                   static_cast<int>(PreviewControl->ViewHeight())};
    const animation::PixelSize fitted = FitWithin(path, box);
    PreviewControl->SetViewRect(0, 0, static_cast<float>(fitted.width),
                                static_cast<float>(fitted.height));
    PreviewControl->SetViewClip(0, 0, static_cast<float>(fitted.width),
                                static_cast<float>(fitted.height));
    WorkControl->QueryFile(path, 2);
    if (IsAnimatedGif(WorkControl->FilePageCount(), WorkControl->FileFormatCode())) {
        PreviewControl->SetPlayStartSetting(0);
        PreviewControl->SetPlayModeSetting(8);
        PreviewControl->SetPlaying(true);
    }
    PreviewControl->SetRedrawEnabled(true);
    RebuildNeeded = true;
    UpdateButtonStates();
    LastPreviewedIndex = k;
}

void CGifloomView::UpdateButtonStates() {
    // The values below are given by position, so a changed member order must be matched in both
    // initialisations.
    struct States {
        bool divideGif, divide9, divide4, remove, test, stop, playAtSetSize, save;
    } on{};
    const int count = ImageList->GetCount();
    const int selected = ImageList->GetCurSel();
    if (count > 0 && selected == LB_ERR) {
        const bool playing = PreviewControl->Playing();
        on = {false, false, false, false, !playing, playing, true, true};
    } else if (count > 0) {
        try {
            // The work control describes whichever file it queried last, so the selected one is
            // queried before its page count and format are judged.
            WorkControl->QueryFile(PathOf(selected), 2);
        } catch (const imaging::ImagingError& e) {
            ShowMessage(e.UserText());
            OnDelete();
            // OnDelete has already set the buttons for the new selection; going on would overwrite
            // them with the all-off states held here.
            return;
        }
        const bool burst = IsBurstPicture(WorkControl->FilePageCount(), WorkControl->FileWidth(),
                                          WorkControl->FileHeight());
        on = {IsAnimatedGif(WorkControl->FilePageCount(), WorkControl->FileFormatCode()),
              burst,
              burst,
              true,
              true,
              false,
              true,
              true};
    }
    const std::pair<int, bool> apply[] = {
        {IDC_DIVIDE_GIF, on.divideGif},
        {IDC_DIVIDE9, on.divide9},
        {IDC_DIVIDE4, on.divide4},
        {IDC_DELETE, on.remove},
        {IDC_TEST, on.test},
        {IDC_STOP, on.stop},
        {IDC_PLAY_AT_SET_SIZE, on.playAtSetSize},
        {IDC_SAVE, on.save},
    };
    for (const auto& [id, enabled] : apply) GetDlgItem(id)->setEnabled(enabled);
}
