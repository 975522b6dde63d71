// The editor view: form 101, its six settings and their handlers, start-up and the form's
// initial update. The image list and the animation have files of their own.
#include "gifloom/editor/GifloomView.h"

#include <QLineEdit>
#include <QTimer>
#include <filesystem>

#include "framework/DataExchange.h"
#include "framework/DragListBox.h"
#include "framework/FrameWnd.h"
#include "framework/SliderCtrl.h"
#include "framework/WaitCursor.h"
#include "framework/WinApp.h"
#include "framework/number_text.h"
#include "framework/resources.h"
#include "gifloom/animation/animation.h"
#include "gifloom/document/GifloomDoc.h"
#include "gifloom/imaging/control/Lead.h"
#include "gifloom/resources/resource_ids.h"
#include "platform/metrics.h"

using animation::CustomHeightRange;
using animation::CustomWidthRange;
using animation::kMultiplierRange;
using Rule = animation::SizeRule;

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
    {BN_CLICKED, IDC_DIVIDE_GIF, IDC_DIVIDE_GIF, &CGifloomView::OnDivideGif},
    {BN_CLICKED, IDC_DIVIDE4, IDC_DIVIDE4, &CGifloomView::OnDivide4},
    {BN_CLICKED, IDC_DIVIDE9, IDC_DIVIDE9, &CGifloomView::OnDivide9},
};

CGifloomView::CGifloomView() : CFormView(IDD_GIFLOOM_FORM) {
    const animation::StartSettings defaults = animation::DefaultSettings();
    Repeat = defaults.repeat;
    CustomWidth = defaults.size.customWidth;
    CustomHeight = defaults.size.customHeight;
    SizeRule = static_cast<int>(defaults.size.sizeRule);
    PageInterval = defaults.pageInterval;
    SizeMultiplier = defaults.size.sizeMultiplier;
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
    DDV_MinMaxUInt(dx, CustomWidth, CustomWidthRange().min, CustomWidthRange().max);
    DDX_Text(dx, IDC_HEIGHT, CustomHeight);
    DDV_MinMaxUInt(dx, CustomHeight, CustomHeightRange().min, CustomHeightRange().max);
    DDX_Radio(dx, IDC_RULE_FIRST_PICTURE, SizeRule);
    DDX_Text(dx, IDC_TIMES, SizeMultiplier);
    DDV_MinMaxDouble(dx, SizeMultiplier, kMultiplierRange.min, kMultiplierRange.max);
    DDX_Control(dx, IDC_OUTPUT, OutputControl);
}

// ---- Start-up and the form's initial update ----

void CGifloomView::OnInitialUpdate() {
    CFormView::OnInitialUpdate();
    ShowInterval();
    if (!StartupPending) {
        TakeOverHandOffList();
        ShowPreview();
        // A picture refused leaves the selection where it was, which previews nothing.
        UpdateButtonStates();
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
    SpeedSlider->SetRange(0, animation::kMaxIntervalSteps, false);
    SpeedSlider->SetTicFreq(2);
    SpeedSlider->SetPos(PageInterval / animation::kIntervalStepMs);
    SpeedSlider->update();
    ShowInterval();
    SetEditsForRule(0);
    TakeOverHandOffList();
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

// Each path of the document's hand-off list becomes an entry after the one before it,
// and is selected so that the next one follows it. A picture that is refused leaves the
// selection alone, or the next one would go elsewhere.
void CGifloomView::TakeOverHandOffList() {
    CGifloomDoc* document = GetDocument();
    if (!document) return;
    std::vector<std::string>& list = document->HandOffList();
    for (const std::string& path : list) {
        // A picture whose working copy failed was reported when it arrived.
        if (path.empty()) continue;
        InsertNewEntryAndSelect(path);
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
    PageInterval = SpeedSlider->GetPos() * animation::kIntervalStepMs;
    ShowInterval();
    CFormView::OnHScroll(code, pos, slider);
}

void CGifloomView::SetEditsForRule(int rule) {
    GetDlgItem(IDC_TIMES)->setEnabled(rule == static_cast<int>(Rule::kFirstPicture));
    GetDlgItem(IDC_WIDTH)->setEnabled(rule == static_cast<int>(Rule::kCustom));
    GetDlgItem(IDC_HEIGHT)->setEnabled(rule == static_cast<int>(Rule::kCustom));
}

void CGifloomView::OnRuleChosen(animation::SizeRule chosen) {
    const int rule = static_cast<int>(chosen);
    if (rule == SizeRule) return;
    RebuildNeeded = true;
    SetEditsForRule(rule);
    UpdateData(true);
}

void CGifloomView::OnRuleFirstPicture() {
    OnRuleChosen(Rule::kFirstPicture);
}
void CGifloomView::OnRuleMaximum() {
    OnRuleChosen(Rule::kLargest);
}
void CGifloomView::OnRuleMinimum() {
    OnRuleChosen(Rule::kSmallest);
}
void CGifloomView::OnRuleCustom() {
    OnRuleChosen(Rule::kCustom);
}

void CGifloomView::OnRepeat() {
    RebuildNeeded = true;
    UpdateData(true);
}

void CGifloomView::OnChangeTimes() {
    if (SizeRule == static_cast<int>(Rule::kFirstPicture)) RebuildNeeded = true;
}

void CGifloomView::OnChangeCustomSize() {
    if (SizeRule == static_cast<int>(Rule::kCustom)) RebuildNeeded = true;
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
    SizeMultiplier = Clamped(SizeMultiplier, kMultiplierRange.min, kMultiplierRange.max);
    UpdateData(false);
}

void CGifloomView::OnKillFocusWidth() {
    if (UpdateData(true)) return;
    CustomWidth = Clamped(CustomWidth, CustomWidthRange().min, CustomWidthRange().max);
    UpdateData(false);
}

void CGifloomView::OnKillFocusHeight() {
    if (UpdateData(true)) return;
    CustomHeight = Clamped(CustomHeight, CustomHeightRange().min, CustomHeightRange().max);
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
