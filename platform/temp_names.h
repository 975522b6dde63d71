// The system temporary folder and unique temporary file names reserved in a folder.
#pragma once

#include <string>

// $TMPDIR, else /tmp/, always with a trailing separator.
std::string GetTempPath();

// With unique 0: picks a number from 1 to FFFF (hexadecimal) that no file in folder uses,
// reserves it by creating the empty file "<folder>/<prefix><number>.tmp" exclusively and
// returns that path; "" when no name can be reserved (no such folder, not writable, every
// number taken), errno then saying why. Only the first three characters of prefix are used;
// the number is written in upper-case hexadecimal without leading zeros. A number stays
// taken for as long as its file exists. With unique not 0: only forms the name from the
// low 16 bits of unique, and creates nothing.
std::string GetTempFileName(const std::string& folder, const std::string& prefix,
                            unsigned unique = 0);
