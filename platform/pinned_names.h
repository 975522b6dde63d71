// Names bound to the file that was checked under them, so that no later open reads another.
#pragma once

#include <optional>
#include <string>

#include "platform/RegularFile.h"

// From now on, an open of exactly path (OpenPinned) reads only the file of identity; with
// none, it opens nothing (the name named no file when it was checked). A name that someone
// else gave is checked once (NamesWithin) and read many times by path, by several readers
// and threads: whatever takes its place in between, a link out of its folder among them, is
// refused instead of read. Names not pinned open as the system has them.
void PinName(const std::string& path, std::optional<FileIdentity> identity);

// ::open(path, flags) for reading. When path is pinned and the file opened is not the pinned
// one, it is closed and -1 returned, errno ESTALE (ENOENT when the name was pinned to none).
int OpenPinned(const std::string& path, int flags);
