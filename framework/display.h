// Whether the display that Qt would open can be reached, asked before Qt is started.
#pragma once

#include <optional>
#include <string>

// Qt aborts the program when its platform cannot connect to the display. This tries the
// same connection first: nothing when it works (or when the platform needs no display
// server, such as offscreen), else why not, e.g. "cannot open the display \":5\"".
std::optional<std::string> DisplayProblem();
