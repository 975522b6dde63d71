// Gifloom's program: the one application object, started by the framework's main.
#include <QGuiApplication>

#include "gifloom/shell/GifloomApp.h"
#include "platform/scratch_cleanup.h"

namespace {

CGifloomApp theApp;

}  // namespace

int main(int argc, char** argv) {
    // The framework turns the terminating signals into a close of the window once it runs;
    // until then, and for SIGXFSZ, these hold.
    CleanUpOnSignals();
    QGuiApplication::setDesktopFileName("gifloom");
    return AfxWinMain(argc, argv);
}
