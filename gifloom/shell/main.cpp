// Gifloom's program: the one application object, started by the framework's main.
#include <QGuiApplication>

#include "gifloom/shell/GifloomApp.h"

namespace {

CGifloomApp theApp;

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication::setDesktopFileName("gifloom");
    return AfxWinMain(argc, argv);
}
