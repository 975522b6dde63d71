// The working folder, where temporary names are reserved, and the working copies made there.
#pragma once

#include <string>

// The folder Lumicrate in the system temporary folder when something of that name, made by
// this user, is there (it is never created), otherwise the temporary folder itself; with a
// trailing separator only in the second case, as the system gives it.
std::string WorkingFolder();

// Reserves a name in the working folder with the given prefix: the empty placeholder
// "<prefix><hex>.tmp" is created and stays, keeping the number taken. "" when none can be.
std::string ReserveWorkingName(const std::string& prefix);

// A FlashPix working copy's name: a reserved "Tmp" name whose last three characters become
// "fpx". "" when no name can be reserved.
std::string MakeWorkingCopyName();

// Copies from into to, replacing to if it is there. The bytes go to a new file beside to
// first, which then takes its name, so to is never written through a link and is either
// the whole copy or untouched.
bool CopyFileReplacing(const std::string& from, const std::string& to);
