// Ending the program in good order when the session or a user asks it to terminate.
#pragma once

#include <functional>

// From now on SIGTERM, SIGINT and SIGHUP run onTerminate on the event loop's thread (as
// soon as the loop gets control) instead of killing the process on the spot, so that what
// the program holds, such as its temporary files, is cleaned up. Call once, with a
// QCoreApplication running.
void RunOnTerminationSignals(std::function<void()> onTerminate);
