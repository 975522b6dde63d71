// Where the help file is: the folder the suite's settings name.
#pragma once

#include <string>

// HelpPath under HKEY_LOCAL_MACHINE\SOFTWARE\Veltro Corporation\Lumicrate, read into 260
// bytes; "" when the key or value is missing, is not text or does not fit.
std::string ReadHelpPath();

// The help file in that folder; the name is appended as it is, with no separator removed.
std::string HelpFileIn(const std::string& folder);
