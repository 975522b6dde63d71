// Termination signals turned into an event through a pipe, which is all a handler may do.
#include "framework/termination_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

namespace {

int g_pipe[2] = {-1, -1};

void OnSignal(int) {
    const char byte = 1;
    // The pipe does not block, so a full one drops the byte instead of stalling the handler; the
    // bytes already waiting wake the loop.
    [[maybe_unused]] const ssize_t ignored = write(g_pipe[1], &byte, 1);
}

}  // namespace

void RunOnTerminationSignals(std::function<void()> onTerminate) {
    // A repeated call keeps the first onTerminate; without a pipe the signals keep their present
    // handling.
    if (g_pipe[0] >= 0 || pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier =
        new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [onTerminate = std::move(onTerminate)] {
                         char bytes[16];
                         // Emptying the pipe turns a burst of signals into one call.
                         while (read(g_pipe[0], bytes, sizeof bytes) > 0) {
                         }
                         onTerminate();
                     });
    // Installed last, so that OnSignal finds the pipe open.
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}
