// Applying the defaults file RegInit.dat to HKEY_LOCAL_MACHINE.
#pragma once

#include <string>

// RegInit.dat is a headerless run of 787-byte records: a little-endian 32-bit type (1 text,
// 4 number, any other skipped), then a key path below HKEY_LOCAL_MACHINE, a value name
// (empty: the key's default value) and the data, 261 bytes each. Texts end at a NUL; a
// record whose text fills its 261 bytes without one is skipped. An incomplete last record
// is ignored. A missing file is created empty, as the suite's installer expects to find it.
//
// All the file's values are written in one transaction: a run that is stopped, however
// abruptly, or a file that cannot be read to its end, leaves the store with all of them or
// none. A record whose key cannot be opened or created is skipped. True when the file was read and
// its values committed.
bool RestoreDefaults(const std::string& filePath);
