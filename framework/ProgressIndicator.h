// A progress indicator for work that keeps the program busy for a while.
#pragma once

#include <QElapsedTimer>
#include <memory>
#include <string>

class QProgressDialog;
class QWidget;

// Shown over owner only once the work has run for half a second, so that short work shows
// nothing. While shown it is modal: the program stays drawn and answers nothing else, so
// no second command can start. It cannot be cancelled; it goes with this object.
class CProgressIndicator {
public:
    // label may hold %1 and %2 for the steps done and the total.
    CProgressIndicator(QWidget* owner, std::string label, int total);
    ~CProgressIndicator();
    CProgressIndicator(const CProgressIndicator&) = delete;
    CProgressIndicator& operator=(const CProgressIndicator&) = delete;

    void Step(int done);

private:
    QWidget* owner_;
    std::string label_;
    int total_;
    QElapsedTimer clock_;
    std::unique_ptr<QProgressDialog> dialog_;
};
