// The modal dialog: made from its template, centred over its owner, ended by its handlers.
#include "framework/Dialog.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>

#include "framework/FrameWnd.h"
#include "framework/MessageBox.h"
#include "framework/WinApp.h"
#include "framework/command_report.h"
#include "framework/exchange_data.h"
#include "framework/resources.h"

CDialog::CDialog(unsigned templateId, QWidget* parent) : QDialog(parent), templateId_(templateId) {}

bool CDialog::Build() {
    if (controls_) return true;
    template_ = FindDialogTemplate(templateId_);
    if (!template_) return false;
    setFont(DialogFont(*template_));
    if (template_->caption) setWindowTitle(QString::fromUtf8(template_->caption));
    controls_ = new ControlForm(*this, this, *template_);
    if (auto* button = qobject_cast<QPushButton*>(GetDlgItem(DefaultButtonId())))
        button->setDefault(true);
    return true;
}

int CDialog::DoModal() {
    if (!Build()) return -1;
    if (!parentWidget()) {
        if (QWidget* owner = AfxGetMainWnd()) setParent(owner, windowFlags());
    }
    // The window exists from here on, so that the decoration is known where the window
    // system tells it before the dialog is shown.
    create();
    outerSize_ = QSize();
    setFixedSize(DialogSizeInPixels(*template_));
    CentreOverOwner();
    const QPoint placed = pos();
    RunHandler([this] { OnInitDialog(); });
    // A dialog that set only its size during set-up is centred again at that size; one that
    // moved itself stays where it went.
    if (pos() == placed && !isVisible()) CentreOverOwner();
    return exec();
}

// Centred over the owner's outer rectangle (the screen when there is no owner), then moved
// onto the screen's work area where it would stand over an edge; a dialog larger than the
// work area keeps its top left corner on it.
void CDialog::CentreOverOwner() {
    QWidget* owner = parentWidget();
    QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QPoint centre = owner ? owner->frameGeometry().center() : area.center();
    const QSize outer = OuterSize();
    QPoint topLeft = centre - QPoint(outer.width() / 2, outer.height() / 2);
    topLeft.setX(std::max(area.left(), std::min(topLeft.x(), area.right() + 1 - outer.width())));
    topLeft.setY(std::max(area.top(), std::min(topLeft.y(), area.bottom() + 1 - outer.height())));
    move(topLeft);
}

bool CDialog::OnInitDialog() {
    UpdateData(false);
    return true;
}

bool CDialog::UpdateData(bool saveAndValidate) {
    return controls_ && ExchangeData(*controls_, saveAndValidate,
                                     [this](CDataExchange* dx) { DoDataExchange(dx); });
}

void CDialog::OnOK() {
    if (!UpdateData(true)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

void CDialog::EndDialog(int result) {
    done(result);
}

void CDialog::OnCommand(int id, unsigned code) {
    if (code != BN_CLICKED) return;
    if (id == IDOK)
        OnOK();
    else if (id == IDCANCEL)
        OnCancel();
}

void CDialog::reject() {
    if (controls_)
        controls_->Notify(IDCANCEL, BN_CLICKED);
    else
        QDialog::reject();
}

int CDialog::DefaultButtonId() const {
    if (template_) {
        for (const DialogControl& control : template_->controls) {
            if (control.style & BS_DEFPUSHBUTTON) return control.id;
        }
    }
    return IDOK;
}

// Enter clicks the default push button, hidden or not, unless it is disabled; without one
// it is the OK command. A focused push button takes Enter itself before it comes here.
void CDialog::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter || !controls_ || (event->modifiers() & ~Qt::KeypadModifier)) {
        QDialog::keyPressEvent(event);
        return;
    }
    const int id = DefaultButtonId();
    const QWidget* button = GetDlgItem(id);
    if (!button || button->isEnabled()) controls_->Notify(id, BN_CLICKED);
}

QSize CDialog::Decoration() const {
    const QWindow* window = windowHandle();
    if (!window) return {};
    const QMargins margins = window->frameMargins();
    return {margins.left() + margins.right(), margins.top() + margins.bottom()};
}

QSize CDialog::OuterSize() const {
    return isVisible() ? frameGeometry().size() : size() + Decoration();
}

void CDialog::MoveWindow(int x, int y, int width, int height) {
    move(x, y);
    outerSize_ = QSize(width, height);
    KeepOuterSize();
}

void CDialog::KeepOuterSize() {
    if (outerSize_.isEmpty()) return;
    setFixedSize((outerSize_ - Decoration()).expandedTo(QSize(0, 0)));
}

// Some window systems report the decoration only once the window is on screen.
void CDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    KeepOuterSize();
    QTimer::singleShot(0, this, [this] { KeepOuterSize(); });
}
