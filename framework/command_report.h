// The framework's report of an error that escapes a command or message handler.
#pragma once

#include <exception>
#include <functional>

// Runs handler. What escapes it ends that command only: the error's text is shown in a
// message box ("Out of memory." for a failed allocation) and the program goes on.
// Returns false when something escaped.
bool RunHandler(const std::function<void()>& handler);

// Shows the message box for an error caught elsewhere.
void ReportException(const std::exception_ptr& error);
