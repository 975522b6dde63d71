// Emptying and deleting the suite's user settings, sparing the protected keys.
#pragma once

#include <string>

// True when path is one of the three user keys that clearing keeps with all they hold,
// compared as whole paths without regard to case.
bool IsProtectedUserKey(const std::string& path);

// Empties and deletes parent\name below HKEY_CURRENT_USER and everything under it, except
// the protected keys and the keys on the way to them, which stay (emptied of their values
// where they are not protected themselves). Always true.
bool ClearUserKey(const std::string& parent, const std::string& name);
