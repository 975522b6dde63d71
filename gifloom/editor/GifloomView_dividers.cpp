// The editor's dividers: an animated GIF into its pages, a burst picture into its shots.
// The core's divide jobs write each piece into a divided-page file of the working folder;
// the pieces' entries then take the source's place in the list.
#include <unistd.h>

#include <memory>

#include "framework/DragListBox.h"
#include "framework/FrameWnd.h"
#include "framework/ProgressIndicator.h"
#include "framework/WaitCursor.h"
#include "framework/WinApp.h"
#include "framework/resources.h"
#include "gifloom/animation/animation.h"
#include "gifloom/animation/burst_tiles.h"
#include "gifloom/animation/picture_kinds.h"
#include "gifloom/document/working_folder.h"
#include "gifloom/editor/GifloomView.h"
#include "gifloom/imaging/common/ImagingError.h"
#include "gifloom/imaging/control/Lead.h"
#include "gifloom/resources/resource_ids.h"
#include "platform/ReplacingFile.h"

namespace {

imaging::ImagingError CannotWrite(const std::string& file, const std::error_code& error) {
    return imaging::ImagingError("Cannot write \"" + file + "\": " + error.message() + ".");
}

// The divided-page files of one divide, by piece: reserved and written on the job's
// threads (each piece on one of them only), read on the window's once the job is over.
class DividedPages {
public:
    explicit DividedPages(CGifloomView& view) : view_(view) {}

    animation::PieceSink Sink(std::unique_ptr<CProgressIndicator>& progress) {
        animation::PieceSink sink;
        sink.prepare = [this, &progress](int count) {
            files_.resize(static_cast<std::size_t>(count));
            whole_.resize(static_cast<std::size_t>(count));
            progress = std::make_unique<CProgressIndicator>(
                AfxGetMainWnd(), "Dividing the picture: %1 of %2", count);
        };
        sink.place = [this](int index, const std::function<void(const FileOut&)>& write) {
            const std::string file = view_.NewDividedPageFile();
            if (file.empty())
                throw imaging::ImagingError("Cannot create a file for the divided pictures in \"" +
                                            WorkingFolder() + "\".");
            files_[static_cast<std::size_t>(index)] = file;
            // The reserved name keeps its placeholder until the piece is whole.
            ReplacingFile piece(file, 0600);
            if (!piece.Created()) throw CannotWrite(file, piece.Error());
            write(piece.Out());
            if (const std::error_code error = piece.Commit()) throw CannotWrite(file, error);
            whole_[static_cast<std::size_t>(index)] = 1;
        };
        return sink;
    }

    // The pieces that stand in the list: every piece up to the first one not written whole.
    // That one's file is the editor's like the others (a failure may leave it half made);
    // the files of pieces written beyond it go now, as no entry will show them.
    std::vector<std::string> Keep() {
        std::size_t kept = 0;
        while (kept < whole_.size() && whole_[kept]) ++kept;
        std::vector<std::string> pieces(files_.begin(),
                                        files_.begin() + static_cast<std::ptrdiff_t>(kept));
        view_.CreatedFiles.insert(view_.CreatedFiles.end(), pieces.begin(), pieces.end());
        for (std::size_t i = kept; i < files_.size(); ++i) {
            if (files_[i].empty()) continue;
            if (i == kept)
                view_.CreatedFiles.push_back(files_[i]);
            else
                ::unlink(files_[i].c_str());
        }
        return pieces;
    }

private:
    CGifloomView& view_;
    std::vector<std::string> files_;
    std::vector<char> whole_;  // char, not bool: each thread writes its own element
};

}  // namespace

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
    DivideSelected(
        IDS_CANNOT_DIVIDE_GIF,
        [](const std::string& path, const animation::PieceSink& sink,
           const animation::JobObserver& observer) { animation::DivideGif(path, sink, observer); });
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
    DivideSelected(IDS_CANNOT_DIVIDE_BURST,
                   [gridSize](const std::string& path, const animation::PieceSink& sink,
                              const animation::JobObserver& observer) {
                       animation::CutBurst(path, gridSize, sink, observer);
                   });
}

void CGifloomView::InsertPieces(const std::string& source, const std::vector<std::string>& files) {
    const int at = ImageList->GetCurSel();
    int inserted = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const int before = ImageList->GetCount();
        InsertEntry(files[i], MakeEntryName(source, static_cast<int>(i) + 1));
        if (ImageList->GetCount() > before) ImageList->SetCurSel(at + ++inserted);
    }
}

void CGifloomView::ShowSelectionAfterFailure() {
    LastPreviewedIndex = -1;
    PreviewControl->SetRedrawEnabled(true);
    ShowPreview();
}

void CGifloomView::DivideSelected(unsigned notDividable, const DivideJob& job) {
    const int source = ImageList->GetCurSel();
    const std::string path = PathOf(source);
    CWaitCursor wait;
    PreviewControl->SetRedrawEnabled(false);
    PreviewControl->SetPlaying(false);
    DividedPages pages(*this);
    std::string failure;
    try {
        std::unique_ptr<CProgressIndicator> progress;
        animation::JobObserver observer;
        observer.progress = [&progress](animation::Stage, int done, int) {
            if (progress) progress->Step(done);
        };
        job(path, pages.Sink(progress), observer);
    } catch (const animation::NotDividable&) {
        // The file changed since it was judged.
        failure = LoadString(notDividable);
    } catch (const imaging::ImagingError& e) {
        failure = e.UserText();
    } catch (...) {
        InsertPieces(path, pages.Keep());
        ShowSelectionAfterFailure();
        throw;
    }
    const std::vector<std::string> pieces = pages.Keep();
    InsertPieces(path, pieces);
    if (!failure.empty()) {
        // The pieces made so far stay in the list beside the source, the last of them
        // selected; the preview draws again before the user reads why the rest are missing.
        ShowSelectionAfterFailure();
        ShowMessage(failure);
        return;
    }
    const int inserted = ImageList->GetCurSel() - source;
    ImageList->SetCurSel(source);
    OnDelete();
    if (inserted > 0) ImageList->SetCurSel(source + inserted - 1);
    PreviewControl->SetRedrawEnabled(true);
    ShowPreview();
}
