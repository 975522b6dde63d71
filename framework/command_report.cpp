// Errors that escape handlers, shown in a box instead of ending the program.
#include "framework/command_report.h"

#include <new>
#include <stdexcept>
#include <string>

#include "framework/MessageBox.h"
#include "framework/WinApp.h"

void ReportException(const std::exception_ptr& error) {
    std::string text;
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        text = "Out of memory.";
    } catch (const std::exception& e) {
        text = e.what();
    } catch (...) {
        text = "An unknown error occurred.";
    }
    try {
        AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
    } catch (...) {
        // Nothing is left to tell the user with; the program still goes on.
    }
}

bool RunHandler(const std::function<void()>& handler) {
    try {
        handler();
        return true;
    } catch (...) {
        ReportException(std::current_exception());
        return false;
    }
}
