// Calls the application's idle hook whenever the event queue has drained.
#pragma once

#include <QObject>
#include <QTimer>

class CWinApp;

// Passes run one per turn of the event loop, so that anything queued meanwhile is handled
// first. The count starts at 0, rises by one per pass and starts again at 0 after any
// event other than timers and painting; once the hook answers false the driver sleeps until
// such an event arrives, so an idle program uses no CPU. No pass runs while a modal window
// has its own loop or while a pass is still running.
class IdleDriver : public QObject {
public:
    explicit IdleDriver(CWinApp& app);
    ~IdleDriver() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Pass();

    CWinApp& app_;
    QTimer timer_;
    long count_ = 0;
    bool inPass_ = false;
};
