// The "Animation" dialog: sized around the animation, which it assembles and plays.
#include "gifloom/editor/AnimationDlg.h"

#include <algorithm>
#include <exception>

#include "framework/DataExchange.h"
#include "framework/MessageBox.h"
#include "framework/WaitCursor.h"
#include "framework/command_report.h"
#include "framework/resources.h"
#include "gifloom/editor/GifloomView.h"
#include "gifloom/imaging/control/Lead.h"
#include "gifloom/resources/resource_ids.h"
#include "platform/metrics.h"

namespace {

// What the layout keeps, in pixels: the room around the animation inside the player, the
// smallest dialog, the player's shift from the centre and the buttons' distance from the
// dialog's bottom edge.
constexpr int kMargin = 4;
constexpr int kMinWidth = 330;
constexpr int kMinHeight = 250;
constexpr int kPlayerShiftX = -8;
constexpr int kPlayerShiftY = -32;
constexpr int kButtonsFromBottom = 57;

}  // namespace

const CommandEntry<CAnimationDlg> CAnimationDlg::kMessageMap[] = {
    {BN_CLICKED, IDC_PLAY, IDC_PLAY, &CAnimationDlg::OnPlay},
    {BN_CLICKED, IDC_STOP, IDC_STOP, &CAnimationDlg::OnStop},
};

CAnimationDlg::CAnimationDlg(CGifloomView& view, QWidget* parent)
    : CDialog(IDD_ANIMATION, parent), View(view) {}

QWidget* CAnimationDlg::CreateControl(const DialogControl& control, QWidget* parent) {
    if (control.kind == ControlKind::Custom) return new CLead(parent);
    return nullptr;
}

void CAnimationDlg::OnCommand(int id, unsigned code) {
    if (!DispatchCommand<CAnimationDlg>(*this, kMessageMap, id, code)) CDialog::OnCommand(id, code);
}

void CAnimationDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_PLAYER, Player);
    DDX_Control(dx, IDC_WORK, DialogWork);
}

// An error of the imaging control while the size is computed or the animation assembled
// ends the set-up there; the dialog opens all the same and the user closes it.
bool CAnimationDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    try {
        SetUpPlayer();
    } catch (...) {
        ReportException(std::current_exception());
    }
    return true;
}

// Under the wait cursor until the player is ready: the pages are read as they are first
// drawn, before the dialog shows.
void CAnimationDlg::SetUpPlayer() {
    CWaitCursor wait;
    const animation::PixelSize animation = View.ComputeAnimationSize();
    const QSize outer = SizeAround(animation);
    if (GetSystemMetrics(SM_CXSCREEN) < outer.width() ||
        GetSystemMetrics(SM_CYSCREEN) < outer.height())
        ShowMessageBox(this, LoadString(IDS_WINDOW_EXCEEDS_SCREEN), LoadString(IDS_MESSAGE_CAPTION),
                       MB_OK | MB_ICONEXCLAMATION);
    LayOut(outer, animation);
    Player->SetRedrawEnabled(false);
    Player->SetPlaying(false);
    const animation::PixelSize size = View.ComputeAnimationSize();
    View.AssembleAnimation(*Player, *DialogWork, size.width, size.height, View.Repeat);
    // Pages are read when first drawn: draw each once now, so that a picture whose data
    // fails only then is reported as the assembly reports it, and left out.
    Player->CheckPages([this](const std::string& reason) {
        ShowMessageBox(this, reason, LoadString(IDS_MESSAGE_CAPTION), MB_OK | MB_ICONEXCLAMATION);
    });
    Player->SetRedrawEnabled(true);
    Player->SetPlaying(true);
}

// The player gets the animation's size plus the margin, and the dialog keeps the room the
// template leaves around the player. Sizes are outer sizes. The dialog is not shown yet, so
// its frame counts only where the window system already tells its thickness; where it does
// not, the dialog still ends with this outer size once shown, the frame then taking its
// room from the client area.
QSize CAnimationDlg::SizeAround(animation::PixelSize animation) const {
    const QSize dialog = OuterSize();
    const QSize player = Player->size();
    return {std::max(animation.width - player.width() + dialog.width() + kMargin, kMinWidth),
            std::max(animation.height - player.height() + dialog.height() + kMargin, kMinHeight)};
}

void CAnimationDlg::LayOut(QSize outer, animation::PixelSize animation) {
    const int width = outer.width(), height = outer.height();
    MoveWindow(x(), y(), width, height);
    Player->setGeometry((width - animation.width + kMargin) / 2 + kPlayerShiftX,
                        (height - animation.height + kMargin) / 2 + kPlayerShiftY,
                        animation.width + kMargin, animation.height + kMargin);
    Player->show();
    const int buttonsY = height - kButtonsFromBottom;
    GetDlgItem(IDC_PLAY)->move(8, buttonsY);
    GetDlgItem(IDC_STOP)->move(110, buttonsY);
    GetDlgItem(IDCANCEL)->move(width - 112, buttonsY);
}

void CAnimationDlg::OnPlay() {
    Player->SetPlaying(true);
}

void CAnimationDlg::OnStop() {
    Player->SetPlaying(false);
}
