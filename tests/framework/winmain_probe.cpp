// A program on the framework's main that prints what it was given and ends: the style Qt
// applied, then the program's arguments one a line.
#include <QApplication>
#include <QStyle>
#include <iostream>

#include "framework/WinApp.h"

namespace {

class ArgumentsApp : public CWinApp {
public:
    bool InitInstance() override {
        std::cout << QApplication::style()->name().toStdString() << '\n';
        if (Arguments()) {
            for (const std::string& argument : *Arguments()) std::cout << argument << '\n';
        }
        return false;
    }
};

ArgumentsApp theApp;

}  // namespace

int main(int argc, char** argv) {
    return AfxWinMain(argc, argv);
}
