// The editor's dividers: an animated GIF into its pages, a burst picture into its shots.
// Each piece is written to a divided-page file whose entry takes the source's place.
#include <climits>
#include <functional>

#include "framework/DragListBox.h"
#include "framework/FrameWnd.h"
#include "framework/ProgressIndicator.h"
#include "framework/WaitCursor.h"
#include "framework/WinApp.h"
#include "framework/resources.h"
#include "gifloom/animation/burst_tiles.h"
#include "gifloom/animation/picture_kinds.h"
#include "gifloom/document/working_folder.h"
#include "gifloom/editor/GifloomView.h"
#include "gifloom/imaging/common/ImagingError.h"
#include "gifloom/imaging/control/Lead.h"
#include "gifloom/resources/resource_ids.h"

std::string CGifloomView::NewDividedPageFile() {
    return ReserveWorkingName("Ani");
}

// The work control keeps the information of the file it read last, which Save and the
// assembly leave at the list's last entry: the selected file is read again before judging it.
bool CGifloomView::QuerySelectedFile() {
    try {
        WorkControl->QueryFile(PathOf(ImageList->GetCurSel()), 2);
        return true;
    } catch (const imaging::ImagingError& e) {
        ShowMessage(e.UserText());
        return false;
    }
}

void CGifloomView::OnDivideGif() {
    if (ImageList->GetCurSel() == LB_ERR || !QuerySelectedFile()) return;
    if (!animation::IsAnimatedGif(WorkControl->FilePageCount(), WorkControl->FileFormatCode())) {
        ShowMessage(LoadString(IDS_CANNOT_DIVIDE_GIF));
        return;
    }
    const auto countPages = [this](const std::string& path) {
        WorkControl->SetExtractSetting(0);
        WorkControl->QueryFile(path, 200);
        // The file's page count stops at the largest 16-bit number; the preview holds
        // every page of the file, so a longer animation is divided whole.
        if (WorkControl->FilePageCount() == SHRT_MAX) return PreviewControl->PageCount();
        return static_cast<int>(WorkControl->FilePageCount());
    };
    const auto writePage = [this](int index, const std::string& file) {
        PreviewControl->SetActivePage(index);
        WorkControl->SetPictureHandle(PreviewControl->PictureHandle());
        WorkControl->SaveToFile(file, imaging::kSaveDividedPage);
    };
    DivideSelected(countPages, writePage);
}

void CGifloomView::OnDivide4() {
    DivideBurst(animation::kDivide4Grid);
}

void CGifloomView::OnDivide9() {
    DivideBurst(animation::kDivide9Grid);
}

void CGifloomView::DivideBurst(int gridSize) {
    if (ImageList->GetCurSel() == LB_ERR || !QuerySelectedFile()) return;
    if (!animation::IsBurstPicture(WorkControl->FilePageCount(), WorkControl->FileWidth(),
                                   WorkControl->FileHeight())) {
        ShowMessage(LoadString(IDS_CANNOT_DIVIDE_BURST));
        return;
    }
    WorkControl->SetExtractSetting(0);
    const int width = static_cast<int>(WorkControl->FileWidth());
    const int height = static_cast<int>(WorkControl->FileHeight());
    const auto writeTile = [this, gridSize, width, height](int index, const std::string& file) {
        const animation::TileRect tile = *animation::BurstTile(gridSize, width, height, index + 1);
        WorkControl->SetPictureHandle(PreviewControl->PictureHandle());
        WorkControl->CropPicture(static_cast<float>(tile.left), static_cast<float>(tile.top),
                                 static_cast<float>(tile.width), static_cast<float>(tile.height));
        WorkControl->SaveToFile(file, imaging::kSaveDividedPage);
    };
    DivideSelected([gridSize](const std::string&) { return gridSize * gridSize; }, writeTile);
}

void CGifloomView::ShowSelectionAfterFailure() {
    LastPreviewedIndex = -1;
    PreviewControl->SetRedrawEnabled(true);
    ShowPreview();
}

void CGifloomView::DivideSelected(const std::function<int(const std::string&)>& countPieces,
                                  const std::function<void(int, const std::string&)>& writePiece) {
    const int source = ImageList->GetCurSel();
    const std::string path = PathOf(source);
    CWaitCursor wait;
    PreviewControl->SetRedrawEnabled(false);
    PreviewControl->SetPlaying(false);
    int inserted = 0;
    try {
        const int pieces = countPieces(path);
        CProgressIndicator progress(AfxGetMainWnd(), "Dividing the picture: %1 of %2", pieces);
        for (int i = 0; i < pieces; ++i) {
            const std::string file = NewDividedPageFile();
            if (file.empty())
                throw imaging::ImagingError("Cannot create a file for the divided pictures in \"" +
                                            WorkingFolder() + "\".");
            // Listed before it is written, so that a file a failure leaves half made goes
            // with the others when the editor closes.
            CreatedFiles.push_back(file);
            writePiece(i, file);
            const int before = ImageList->GetCount();
            InsertEntry(file, MakeEntryName(path, i + 1));
            if (ImageList->GetCount() > before) {
                ++inserted;
                ImageList->SetCurSel(source + inserted);
            }
            progress.Step(i + 1);
        }
    } catch (const imaging::ImagingError& e) {
        // The pieces made so far stay in the list beside the source, the last of them
        // selected; the preview draws again before the user reads why the rest are missing.
        ShowSelectionAfterFailure();
        ShowMessage(e.UserText());
        return;
    } catch (...) {
        ShowSelectionAfterFailure();
        throw;
    }
    ImageList->SetCurSel(source);
    OnDelete();
    if (inserted > 0) ImageList->SetCurSel(source + inserted - 1);
    PreviewControl->SetRedrawEnabled(true);
    ShowPreview();
}
