// The editor view: form 101, its six settings and their handlers, the image list and the
// preview of its selected entry.
#include "gifloom/editor/GifloomView.h"

#include <fcntl.h>
#include <unistd.h>

#include <QLineEdit>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "framework/DataExchange.h"
#include "framework/DragListBox.h"
#include "framework/FileDialog.h"
#include "framework/FrameWnd.h"
#include "framework/MessageBox.h"
#include "framework/ProgressIndicator.h"
#include "framework/SliderCtrl.h"
#include "framework/WaitCursor.h"
#include "framework/WinApp.h"
#include "framework/number_text.h"
#include "framework/resources.h"
#include "gifloom/document/GifloomDoc.h"
#include "gifloom/document/movie_name.h"
#include "gifloom/editor/AnimationDlg.h"
#include "gifloom/editor/assembly.h"
#include "gifloom/editor/picture_kinds.h"
#include "gifloom/imaging/ImagingError.h"
#include "gifloom/imaging/Lead.h"
#include "gifloom/output/save_animation.h"
#include "gifloom/resources/resource_ids.h"
#include "platform/metrics.h"

namespace {

// The operating system's text for an error, cut to the 255 characters a box takes.
std::string SystemErrorText(int error) {
    return std::string(std::strerror(error)).substr(0, 255);
}

// The limits of the animation size, read afresh each time from the string table.
editor::SizeLimits SizeLimitsFromStrings() {
    auto read = [](unsigned id) { return static_cast<float>(ParseLeadingInteger(LoadString(id))); };
    return {read(IDS_MIN_WIDTH), read(IDS_MIN_HEIGHT), read(IDS_MAX_WIDTH), read(IDS_MAX_HEIGHT)};
}

}  // namespace

const CommandEntry<CGifloomView> CGifloomView::kMessageMap[] = {
    {BN_CLICKED, IDC_EXIT, IDC_EXIT, &CGifloomView::OnExit},
    {BN_CLICKED, IDC_DELETE, IDC_DELETE, &CGifloomView::OnDelete},
    {BN_CLICKED, IDC_ADD, IDC_ADD, &CGifloomView::OnAdd},
    {LBN_SELCHANGE, IDC_IMAGE_LIST, IDC_IMAGE_LIST, &CGifloomView::ShowPreview},
    {BN_CLICKED, IDC_REPEAT, IDC_REPEAT, &CGifloomView::OnRepeat},
    {EN_CHANGE, IDC_TIMES, IDC_TIMES, &CGifloomView::OnChangeTimes},
    {EN_CHANGE, IDC_WIDTH, IDC_HEIGHT, &CGifloomView::OnChangeCustomSize},
    {BN_CLICKED, IDC_RULE_FIRST_PICTURE, IDC_RULE_FIRST_PICTURE, &CGifloomView::OnRuleFirstPicture},
    {BN_CLICKED, IDC_RULE_MAXIMUM, IDC_RULE_MAXIMUM, &CGifloomView::OnRuleMaximum},
    {BN_CLICKED, IDC_RULE_MINIMUM, IDC_RULE_MINIMUM, &CGifloomView::OnRuleMinimum},
    {BN_CLICKED, IDC_RULE_CUSTOM, IDC_RULE_CUSTOM, &CGifloomView::OnRuleCustom},
    {EN_CHANGE, IDC_INTERVAL, IDC_INTERVAL, &CGifloomView::OnChangeInterval},
    {EN_KILLFOCUS, IDC_TIMES, IDC_TIMES, &CGifloomView::OnKillFocusTimes},
    {EN_KILLFOCUS, IDC_WIDTH, IDC_WIDTH, &CGifloomView::OnKillFocusWidth},
    {EN_KILLFOCUS, IDC_HEIGHT, IDC_HEIGHT, &CGifloomView::OnKillFocusHeight},
    {BN_CLICKED, IDC_HELP_CONTENTS, IDC_HELP_CONTENTS, &CGifloomView::OnHelpContents},
    {BN_CLICKED, IDC_TEST, IDC_TEST, &CGifloomView::OnTest},
    {BN_CLICKED, IDC_STOP, IDC_STOP, &CGifloomView::OnStop},
    {BN_CLICKED, IDC_PLAY_AT_SET_SIZE, IDC_PLAY_AT_SET_SIZE, &CGifloomView::OnPlayAtSetSize},
    {BN_CLICKED, IDC_SAVE, IDC_SAVE, &CGifloomView::OnSave},
};

CGifloomView::CGifloomView() : CFormView(IDD_GIFLOOM_FORM) {
    Repeat = ParseLeadingInteger(LoadString(IDS_DEFAULT_REPEAT)) != 0;
    CustomWidth = static_cast<unsigned>(ParseLeadingInteger(LoadString(IDS_DEFAULT_WIDTH)));
    CustomHeight = static_cast<unsigned>(ParseLeadingInteger(LoadString(IDS_DEFAULT_HEIGHT)));
    SizeRule = static_cast<int>(ParseLeadingInteger(LoadString(IDS_DEFAULT_SIZE_RULE)));
    PageInterval = static_cast<int>(ParseLeadingInteger(LoadString(IDS_DEFAULT_INTERVAL)));
    SizeMultiplier = ParseLeadingDouble(LoadString(IDS_DEFAULT_MULTIPLIER));
}

CGifloomView::~CGifloomView() {
    for (const std::string& file : CreatedFiles) {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    }
}

CGifloomDoc* CGifloomView::GetDocument() const {
    return static_cast<CGifloomDoc*>(CFormView::GetDocument());
}

QWidget* CGifloomView::CreateControl(const DialogControl& control, QWidget* parent) {
    if (control.id == IDC_IMAGE_LIST) return new CDragListBox(parent);
    if (control.kind == ControlKind::Custom) return new CLead(parent);
    return nullptr;
}

void CGifloomView::OnCommand(int id, unsigned code) {
    DispatchCommand<CGifloomView>(*this, kMessageMap, id, code);
}

void CGifloomView::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDC_SPEED, SpeedSlider);
    DDX_Control(dx, IDC_IMAGE_LIST, ImageList);
    DDX_Control(dx, IDC_PREVIEW, PreviewControl);
    DDX_Control(dx, IDC_WORK, WorkControl);
    DDX_Check(dx, IDC_REPEAT, Repeat);
    DDX_Text(dx, IDC_WIDTH, CustomWidth);
    DDV_MinMaxUInt(dx, CustomWidth, 16, 1280);
    DDX_Text(dx, IDC_HEIGHT, CustomHeight);
    DDV_MinMaxUInt(dx, CustomHeight, 16, 1024);
    DDX_Radio(dx, IDC_RULE_FIRST_PICTURE, SizeRule);
    DDX_Text(dx, IDC_TIMES, SizeMultiplier);
    DDV_MinMaxDouble(dx, SizeMultiplier, 0.1, 10.0);
    DDX_Control(dx, IDC_OUTPUT, OutputControl);
}

// ---- Start-up and the form's initial update ----

void CGifloomView::OnInitialUpdate() {
    CFormView::OnInitialUpdate();
    ShowInterval();
    if (!StartupPending) {
        TakeOverHandOffList(true);
        ShowPreview();
        // The document's path name then stops matching any real file, so dropping the
        // same file again is not ignored as already open.
        if (CGifloomDoc* document = GetDocument()) document->SetPathName("DummyString", false);
    }
    EnableToolTips(true);
}

void CGifloomView::DeferredStartup() {
    FitFrameToForm();
    PreviewControl->SetFormatOption("AVI");
    WorkControl->SetFormatOption("AVI");
    CWaitCursor wait;
    SpeedSlider->SetRange(0, 20, false);
    SpeedSlider->SetTicFreq(2);
    SpeedSlider->SetPos(PageInterval / 100);
    SpeedSlider->update();
    ShowInterval();
    SetEditsForRule(0);
    TakeOverHandOffList(false);
    ImageList->SetCurSel(ImageList->GetCount() - 1);
    ShowPreview();
    if (CGifloomDoc* document = GetDocument()) document->SetPathName("DummyString.gif", false);
    UpdateButtonStates();
}

// On a screen too small for the form the window takes the whole work area and the form
// scrolls; otherwise the window's client area becomes exactly the form.
void CGifloomView::FitFrameToForm() {
    CFrameWnd* frame = GetParentFrame();
    if (!frame) return;
    const QSize client = size();
    const QSize form = GetTotalSize();
    const int maxWidth = GetSystemMetrics(SM_CXMAXIMIZED);
    const int maxHeight = GetSystemMetrics(SM_CYMAXIMIZED);
    if (maxWidth < form.width() || maxHeight < form.height()) {
        frame->MoveWindow(0, 0, maxWidth - 3 * GetSystemMetrics(SM_CXDLGFRAME),
                          maxHeight - 3 * GetSystemMetrics(SM_CYDLGFRAME));
    } else if (form != client) {
        const QSize outer = frame->OuterSize();
        frame->MoveWindow(frame->x(), frame->y(), outer.width() + form.width() - client.width(),
                          outer.height() + form.height() - client.height());
        frame->raise();
    }
}

// Each path of the document's hand-off list becomes an entry after the one before it;
// with nothing selected the entry that follows is the last one (selectLastWhenNone) or
// the first one.
void CGifloomView::TakeOverHandOffList(bool selectLastWhenNone) {
    CGifloomDoc* document = GetDocument();
    if (!document) return;
    std::vector<std::string>& list = document->HandOffList();
    for (const std::string& path : list) {
        // A picture whose working copy failed was reported when it arrived.
        if (path.empty()) continue;
        InsertEntry(path, MakeEntryName(path, 0));
        const int selected = ImageList->GetCurSel();
        if (selected != LB_ERR)
            ImageList->SetCurSel(selected + 1);
        else
            ImageList->SetCurSel(selectLastWhenNone ? ImageList->GetCount() - 1 : 0);
    }
    list.clear();
}

// ---- Settings ----

void CGifloomView::ShowInterval() {
    if (!SpeedSlider) return;
    if (auto* display = qobject_cast<QLineEdit*>(GetDlgItem(IDC_INTERVAL)))
        display->setText(QString::fromStdString(FormatFixed(SpeedSlider->GetPos() * 0.1, 1)));
}

void CGifloomView::OnHScroll(unsigned code, unsigned pos, CSliderCtrl* slider) {
    PageInterval = SpeedSlider->GetPos() * 100;
    ShowInterval();
    CFormView::OnHScroll(code, pos, slider);
}

void CGifloomView::SetEditsForRule(int rule) {
    GetDlgItem(IDC_TIMES)->setEnabled(rule == 0);
    GetDlgItem(IDC_WIDTH)->setEnabled(rule == 3);
    GetDlgItem(IDC_HEIGHT)->setEnabled(rule == 3);
}

void CGifloomView::OnRuleChosen(int rule) {
    if (rule == SizeRule) return;
    RebuildNeeded = true;
    SetEditsForRule(rule);
    UpdateData(true);
}

void CGifloomView::OnRuleFirstPicture() {
    OnRuleChosen(0);
}
void CGifloomView::OnRuleMaximum() {
    OnRuleChosen(1);
}
void CGifloomView::OnRuleMinimum() {
    OnRuleChosen(2);
}
void CGifloomView::OnRuleCustom() {
    OnRuleChosen(3);
}

void CGifloomView::OnRepeat() {
    RebuildNeeded = true;
    UpdateData(true);
}

void CGifloomView::OnChangeTimes() {
    if (SizeRule == 0) RebuildNeeded = true;
}

void CGifloomView::OnChangeCustomSize() {
    if (SizeRule == 3) RebuildNeeded = true;
}

void CGifloomView::OnChangeInterval() {
    RebuildNeeded = true;
}

// A value out of range is brought to the nearer limit (one that is not a number to the
// upper); a text that does not parse leaves the setting as it was, and writing the settings
// back shows that value again.
namespace {
template <class T>
T Clamped(T value, T low, T high) {
    if (value < low) return low;
    if (!(value <= high)) return high;
    return value;
}
}  // namespace

void CGifloomView::OnKillFocusTimes() {
    if (UpdateData(true)) return;
    SizeMultiplier = Clamped(SizeMultiplier, 0.1, 10.0);
    UpdateData(false);
}

void CGifloomView::OnKillFocusWidth() {
    if (UpdateData(true)) return;
    CustomWidth = Clamped(CustomWidth, 16u, 1280u);
    UpdateData(false);
}

void CGifloomView::OnKillFocusHeight() {
    if (UpdateData(true)) return;
    CustomHeight = Clamped(CustomHeight, 16u, 1024u);
    UpdateData(false);
}

bool CGifloomView::OnNeedToolTipText(ToolTipRequest& request) {
    if (!request.tool) return false;
    const int id = Controls()->GetDlgCtrlID(request.tool);
    if (id == 0) return false;
    request.text = LoadString((static_cast<unsigned>(id) + kTooltipOffset) % 65536);
    return true;
}

void CGifloomView::OnExit() {
    CFrameWnd* frame = AfxGetMainWnd() ? AfxGetMainWnd() : GetParentFrame();
    if (frame) QTimer::singleShot(0, frame, [frame] { frame->close(); });
}

void CGifloomView::OnHelpContents() {
    if (CWinApp* app = AfxGetApp()) app->WinHelp(0, HELP_CONTENTS);
}

// ---- The image list ----

const std::string& CGifloomView::PathOf(int index) const {
    return PathTable.at(ImageList->GetItemData(index));
}

void CGifloomView::ShowMessage(const std::string& text) {
    ShowMessageBox(this, text, LoadString(IDS_MESSAGE_CAPTION), MB_OK | MB_ICONEXCLAMATION);
}

std::string CGifloomView::MakeEntryName(const std::string& path, int number) {
    std::error_code error;
    std::string name;
    if (!path.empty() && std::filesystem::exists(path, error))
        name = std::filesystem::path(path).filename().string();
    if (number >= 1) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, " #%03d", number);
        return name + suffix;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        ShowMessage(SystemErrorText(errno));
        return {};
    }
    ::close(fd);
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

void CGifloomView::InsertEntry(const std::string& path, const std::string& name) {
    if (name.empty()) return;
    CWaitCursor wait;
    if (PreviewControl->QueryFile(path, 2) != 0) return;
    const int selected = ImageList->GetCurSel();
    const int at = ImageList->InsertString(selected == LB_ERR ? -1 : selected + 1, name);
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
    InsertEntry(path, MakeEntryName(path, 0));
    const int selected = ImageList->GetCurSel();
    ImageList->SetCurSel(selected == LB_ERR ? ImageList->GetCount() - 1 : selected + 1);
    ShowPreview();
}

void CGifloomView::OnDelete() {
    const int k = ImageList->GetCurSel();
    if (k == LB_ERR) return;
    ImageList->DeleteString(k);
    PreviewControl->SetPictureHandle(0);
    const int left = ImageList->GetCount();
    ImageList->SetCurSel(-1);
    ShowPreview();
    ImageList->SetCurSel(k == left ? k - 1 : k);
    ShowPreview();
    UpdateButtonStates();
}

void CGifloomView::ShowPreview() {
    const int k = ImageList->GetCurSel();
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
        OnDelete();
    }
    if (!loaded) {
        PreviewControl->SetRedrawEnabled(true);
        UpdateButtonStates();
        return;
    }
    const editor::PixelSize box{static_cast<int>(PreviewControl->ViewWidth()),
                                static_cast<int>(PreviewControl->ViewHeight())};
    const editor::PixelSize fitted = FitWithin(path, box);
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
            WorkControl->QueryFile(PathOf(selected), 2);
        } catch (const imaging::ImagingError& e) {
            ShowMessage(e.UserText());
            OnDelete();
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

// ---- The animation ----

std::vector<std::string> CGifloomView::ListPaths() const {
    std::vector<std::string> paths;
    for (int i = 0; i < ImageList->GetCount(); ++i) paths.push_back(PathOf(i));
    return paths;
}

void CGifloomView::AssembleAnimation(CLead& target, CLead& source, int width, int height,
                                     bool loop) {
    UpdateData(true);
    CWaitCursor wait;
    const std::vector<std::string> paths = ListPaths();
    CProgressIndicator progress(AfxGetMainWnd(), "Making the animation: picture %1 of %2",
                                static_cast<int>(paths.size()));
    try {
        editor::AssembleAnimation(
            target.Engine(), source.Engine(), paths, {width, height, PageInterval, loop},
            [this](const std::string& path) {
                WorkControl->QueryFile(path, 0);
                return editor::PictureSize{WorkControl->FileWidth(), WorkControl->FileHeight()};
            },
            [this](const std::string&, const std::string& reason) { ShowMessage(reason); },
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
    ImageList->SetCurSel(-1);
    ShowPreview();
    RebuildNeeded = false;
    PreviewControl->SetRedrawEnabled(false);
    PreviewControl->SetPlaying(false);
    try {
        const editor::PixelSize animation = ComputeAnimationSize();
        const editor::PixelSize frame = editor::FitWithin(
            {static_cast<float>(animation.width), static_cast<float>(animation.height)},
            {static_cast<int>(PreviewControl->ViewWidth()),
             static_cast<int>(PreviewControl->ViewHeight())});
        AssembleAnimation(*PreviewControl, *WorkControl, frame.width, frame.height, Repeat);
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
}

void CGifloomView::OnSave() {
    if (ImageList->GetCount() == 0) return;
    for (;;) {
        CFileDialog dialog(false, "gif", LastSaveName.c_str(),
                           OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_NOTESTFILECREATE,
                           LoadString(IDS_SAVE_FILTER).c_str(), AfxGetMainWnd());
        if (dialog.DoModal() != IDOK) return;
        LastSaveName = dialog.GetPathName();
        if (SaveTo(LastSaveName)) return;
    }
}

// A target we may not write is the user's to change: the dialog comes again. Anything else
// that fails ends the save; the target keeps what it held, and nothing is left beside it.
bool CGifloomView::SaveTo(const std::string& path) {
    try {
        output::ProveWritable(path);
        const editor::PixelSize size = ComputeAnimationSize();
        AssembleAnimation(*OutputControl, *WorkControl, size.width, size.height, true);
        // A picture whose data fails only while the file is written is left out; its
        // message comes once the file is done, one per picture, as for any other picture.
        std::vector<std::string> leftOut;
        CProgressIndicator progress(AfxGetMainWnd(), "Saving the animation: page %1 of %2",
                                    OutputControl->PageCount());
        imaging::GifObserver observer;
        observer.pageFailed = [&](std::size_t, const std::string& reason) {
            leftOut.push_back(reason);
        };
        observer.progress = [&](std::size_t done, std::size_t) {
            progress.Step(static_cast<int>(done));
        };
        output::SaveAnimation(OutputControl->Engine(), path, Repeat, observer);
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

// ---- Sizes ----

editor::PixelSize CGifloomView::ComputeAnimationSize() {
    UpdateData(true);
    const editor::SizeSettings settings{SizeRule, SizeMultiplier, CustomWidth, CustomHeight};
    return editor::ComputeAnimationSize(
        settings, ImageList->GetCount(),
        [this](int index) {
            WorkControl->QueryFile(PathOf(index), 0);
            return editor::PictureSize{WorkControl->FileWidth(), WorkControl->FileHeight()};
        },
        SizeLimitsFromStrings());
}

editor::PixelSize CGifloomView::FitWithin(const std::string& path, editor::PixelSize box) {
    WorkControl->QueryFile(path, 0);
    return editor::FitWithin({WorkControl->FileWidth(), WorkControl->FileHeight()}, box);
}

editor::PixelSize CGifloomView::ScaleToFit(const std::string& path, editor::PixelSize box) {
    WorkControl->QueryFile(path, 0);
    return editor::ScaleToFit({WorkControl->FileWidth(), WorkControl->FileHeight()}, box);
}
