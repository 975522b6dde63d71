// The editor's animation: its size, the assembly of the list, Test and Stop, Play at Set
// Size and Save.
#include <memory>
#include <system_error>

#include "framework/DragListBox.h"
#include "framework/FileDialog.h"
#include "framework/FrameWnd.h"
#include "framework/MessageBox.h"
#include "framework/ProgressIndicator.h"
#include "framework/WaitCursor.h"
#include "framework/WinApp.h"
#include "framework/resources.h"
#include "gifloom/animation/animation.h"
#include "gifloom/animation/assembly.h"
#include "gifloom/editor/AnimationDlg.h"
#include "gifloom/editor/GifloomView.h"
#include "gifloom/imaging/common/ImagingError.h"
#include "gifloom/imaging/control/Lead.h"
#include "gifloom/output/save_animation.h"
#include "gifloom/resources/resource_ids.h"

std::vector<std::string> CGifloomView::ListPaths() const {
    std::vector<std::string> paths;
    for (int i = 0; i < ImageList->GetCount(); ++i) paths.push_back(PathOf(i));
    return paths;
}

void CGifloomView::AssembleAnimation(CLead& target, CLead& source, int width, int height,
                                     bool loop) {
    UpdateData(true);
    // Cleared through the controls, so that what they showed before (a picture's view
    // rectangle) goes with it.
    target.SetPictureHandle(0);
    source.SetPictureHandle(0);
    CWaitCursor wait;
    const std::vector<std::string> paths = ListPaths();
    CProgressIndicator progress(AfxGetMainWnd(), "Making the animation: picture %1 of %2",
                                static_cast<int>(paths.size()));
    try {
        animation::AssembleAnimation(
            target.Engine(), source.Engine(), paths, {width, height, PageInterval, loop},
            [this](const std::string& path) { return QueriedSize(path); },
            [this](int, const std::string& reason) { ShowMessage(reason); },
            [&progress](int done, int) { progress.Step(done); });
    } catch (...) {
        target.EngineChanged();
        source.EngineChanged();
        throw;
    }
    target.SetPlayStartSetting(0);
    target.EngineChanged();
    source.EngineChanged();
}

void CGifloomView::OnTest() {
    if (ImageList->GetCount() == 0) return;
    if (!RebuildNeeded) {
        PreviewControl->SetPlaying(true);
        UpdateButtonStates();
        return;
    }
    // Until the last page is drawn: the pages are read only as they are first drawn, so the
    // drawing below is most of the work.
    CWaitCursor wait;
    ImageList->SetCurSel(-1);
    ShowPreview();
    RebuildNeeded = false;
    PreviewControl->SetRedrawEnabled(false);
    PreviewControl->SetPlaying(false);
    try {
        const animation::PixelSize whole = ComputeAnimationSize();
        const animation::PixelSize frame = animation::FitWithin(
            {static_cast<float>(whole.width), static_cast<float>(whole.height)},
            {static_cast<int>(PreviewControl->ViewWidth()),
             static_cast<int>(PreviewControl->ViewHeight())});
        AssembleAnimation(*PreviewControl, *WorkControl, frame.width, frame.height, Repeat);
        // Pages are read when first drawn: draw each once now, at the preview's size, so that
        // a picture whose data fails only then is reported like any other and left out.
        PreviewControl->CheckPages([this](const std::string& reason) { ShowMessage(reason); });
    } catch (...) {
        // The error is reported as the command ends; the preview must draw again, and the
        // next Test must not take what was left half made for the animation.
        RebuildNeeded = true;
        PreviewControl->SetRedrawEnabled(true);
        UpdateButtonStates();
        throw;
    }
    PreviewControl->SetRedrawEnabled(true);
    PreviewControl->SetPlaying(true);
    UpdateButtonStates();
}

void CGifloomView::OnStop() {
    if (ImageList->GetCurSel() == LB_ERR) PreviewControl->SetPlaying(false);
    UpdateButtonStates();
}

void CGifloomView::OnPlayAtSetSize() {
    if (ImageList->GetCount() == 0) return;
    const bool wasPlaying = PreviewControl->Playing();
    PreviewControl->SetPlaying(false);
    CAnimationDlg dialog(*this);
    UpdateData(true);
    dialog.DoModal();
    PreviewControl->SetPlaying(wasPlaying);
    // The dialog's assembly read every entry's file on the work control.
    RefreshButtonStates();
}

void CGifloomView::OnSave() {
    if (ImageList->GetCount() == 0) return;
    for (;;) {
        CFileDialog dialog(false, "gif", LastSaveName.c_str(),
                           OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_NOTESTFILECREATE,
                           LoadString(IDS_SAVE_FILTER).c_str(), AfxGetMainWnd());
        if (dialog.DoModal() != IDOK) return;
        LastSaveName = dialog.GetPathName();
        const bool done = SaveTo(LastSaveName);
        // Saving read every entry's file on the work control.
        RefreshButtonStates();
        if (done) return;
    }
}

namespace {

// What the user sees while Save runs: the wait cursor throughout, the making progress while
// the pictures are assembled, then the saving progress while the file is written, which is
// where the pictures are read and most of the time goes.
class SaveFeedback {
public:
    explicit SaveFeedback(int pictures)
        : making_(std::make_unique<CProgressIndicator>(
              AfxGetMainWnd(), "Making the animation: picture %1 of %2", pictures)) {}

    void PictureLeftOut() { ++leftOut_; }
    void Progress(animation::Stage stage, int done, int total) {
        if (stage == animation::Stage::kReading && making_) {
            making_->Step(done);
            if (done < total) return;
            making_.reset();
            saving_ = std::make_unique<CProgressIndicator>(
                AfxGetMainWnd(), "Saving the animation: page %1 of %2", total - leftOut_);
        } else if (stage == animation::Stage::kMaking && saving_) {
            saving_->Step(done);
        }
    }

private:
    CWaitCursor wait_;
    std::unique_ptr<CProgressIndicator> making_, saving_;
    int leftOut_ = 0;
};

}  // namespace

// Save is the make job with the window's own means: the sizes read through the work
// control, the window's size limits and exact coding. A picture that cannot be loaded is
// reported as the assembly reaches it; one whose data fails only while the file is written
// once the file is done. A target we may not write is the user's to change: the dialog
// comes again. Anything else that fails ends the save; the target keeps what it held, and
// nothing is left beside it.
bool CGifloomView::SaveTo(const std::string& path) {
    UpdateData(true);
    animation::MakeSettings settings;
    settings.size = {static_cast<animation::SizeRule>(SizeRule), SizeMultiplier, CustomWidth,
                     CustomHeight};
    settings.pageInterval = PageInterval;
    settings.save.repeat = Repeat;
    settings.save.coding = animation::kWindowCoding;
    settings.limits = animation::AnimationSizeLimits();
    settings.pictureSize = [this](int index) { return QueriedSize(PathOf(index)); };
    settings.outMayBeAPicture = true;
    const std::vector<std::string> paths = ListPaths();
    std::vector<std::string> leftOut;
    try {
        SaveFeedback feedback(static_cast<int>(paths.size()));
        animation::JobObserver observer;
        observer.progress = [&feedback](animation::Stage stage, int done, int total) {
            feedback.Progress(stage, done, total);
        };
        observer.pictureFailed = [&](int, const std::string& reason) {
            feedback.PictureLeftOut();
            ShowMessage(reason);
        };
        observer.pictureFailedWhileSaving = [&](int, const std::string& reason) {
            leftOut.push_back(reason);
        };
        // No page at all writes no file, which the user hears of as a save that wrote nothing.
        if (animation::MakeAnimation(paths, path, settings, observer).pages == 0)
            ShowMessage(LoadString(IDS_COULD_NOT_SAVE));
        for (const std::string& reason : leftOut) ShowMessage(reason);
        return true;
    } catch (const std::system_error& e) {
        const int error = e.code().value();
        if (error == EACCES || error == EPERM || error == EROFS) {
            const bool readOnlyFile = error != EROFS && output::IsReadOnlyFile(path);
            ShowMessage(LoadString(readOnlyFile ? IDS_READ_ONLY_EXISTS : IDS_CANNOT_SAVE_DISK));
            return false;
        }
        ShowMessage(LoadString(IDS_COULD_NOT_SAVE));
    } catch (const imaging::ImagingError&) {
        ShowMessage(LoadString(IDS_COULD_NOT_SAVE));
    } catch (const std::bad_alloc&) {
        ShowMessage(LoadString(IDS_COULD_NOT_SAVE));
    }
    return true;
}

// A selected file that fails now was reported by the assembly; it is removed when it is
// selected again, not here.
void CGifloomView::RefreshButtonStates() {
    const int selected = ImageList->GetCurSel();
    if (selected != LB_ERR) {
        try {
            WorkControl->QueryFile(PathOf(selected), 2);
        } catch (const imaging::ImagingError&) {
            return;
        }
    }
    UpdateButtonStates();
}

// ---- Sizes ----

animation::PixelSize CGifloomView::ComputeAnimationSize() {
    UpdateData(true);
    const animation::SizeSettings settings{static_cast<animation::SizeRule>(SizeRule),
                                           SizeMultiplier, CustomWidth, CustomHeight};
    return animation::ComputeAnimationSize(
        settings, ImageList->GetCount(), [this](int index) { return QueriedSize(PathOf(index)); },
        animation::AnimationSizeLimits());
}

animation::PictureSize CGifloomView::QueriedSize(const std::string& path) {
    WorkControl->QueryFile(path, 0);
    return {WorkControl->FileWidth(), WorkControl->FileHeight()};
}

animation::PixelSize CGifloomView::FitWithin(const std::string& path, animation::PixelSize box) {
    return animation::FitWithin(QueriedSize(path), box);
}

animation::PixelSize CGifloomView::ScaleToFit(const std::string& path, animation::PixelSize box) {
    return animation::ScaleToFit(QueriedSize(path), box);
}
