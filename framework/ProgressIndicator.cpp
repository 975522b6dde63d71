// The progress indicator over QProgressDialog, shown late and never cancelled.
#include "framework/ProgressIndicator.h"

#include <QCoreApplication>
#include <QProgressDialog>
#include <QWidget>

namespace {

constexpr int kShowAfterMs = 500;

// Esc or the close box would otherwise hide it while the work goes on.
class UncancellableProgress : public QProgressDialog {
public:
    using QProgressDialog::QProgressDialog;
    void reject() override {}
};

}  // namespace

CProgressIndicator::CProgressIndicator(QWidget* owner, std::string label, int total)
    : owner_(owner), label_(std::move(label)), total_(total) {
    clock_.start();
}

CProgressIndicator::~CProgressIndicator() = default;

void CProgressIndicator::Step(int done) {
    if (!dialog_) {
        if (clock_.elapsed() < kShowAfterMs ||
            !qobject_cast<QCoreApplication*>(QCoreApplication::instance()))
            return;
        dialog_ = std::make_unique<UncancellableProgress>(owner_);
        dialog_->setCancelButton(nullptr);
        dialog_->setWindowModality(Qt::ApplicationModal);
        dialog_->setMinimumDuration(0);
        dialog_->setAutoClose(false);
        dialog_->setAutoReset(false);
        dialog_->setRange(0, total_);
        dialog_->setWindowTitle(owner_ ? owner_->window()->windowTitle() : QString());
    }
    dialog_->setLabelText(QString::fromStdString(label_).arg(done).arg(total_));
    // While it is modal, this also lets the program redraw and keeps the user's input out.
    dialog_->setValue(done);
}
