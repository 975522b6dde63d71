// Scratch names that carry their program's process id, and the removal of those whose
// program is gone (ended by kill -9 or a crash before it could take them back).
#pragma once

#include <string>

// prefix + this process's id + "-": the start of every scratch name this program makes.
std::string ScratchStem(const std::string& prefix);

// Removes from folder ("" is the working folder) what a program that no longer runs left
// under prefix + "<pid>-...": regular files, and with folders, folders with the files in
// them. Only this user's; a name whose process still runs, or may (another user's), stays.
// Once a folder for each prefix in each process: the first file made there pays for it.
void RemoveStaleScratch(const std::string& folder, const std::string& prefix, bool folders);
