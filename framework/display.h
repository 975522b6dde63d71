// Whether the display that Qt would open can be reached, asked before Qt is started.
#pragma once

#include <optional>
#include <span>
#include <string>

// Qt aborts the program when its platform cannot connect to the display. This tries the
// same connection first: nothing when it works (or when the platform needs no display
// server, such as offscreen), else why not, e.g. "cannot open the display \":5\"".
// arguments are the program's, after its name: Qt's own -platform and -display among them
// win over the environment, as they do in Qt.
std::optional<std::string> DisplayProblem(std::span<char* const> arguments = {});
