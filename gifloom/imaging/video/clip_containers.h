// The containers a clip is taken in, and the probe that tells a container from a file's head.
#pragma once

#include <cstddef>
#include <string>

struct AVInputFormat;

namespace imaging {

// The bytes of a file's head that the probe reads. Telling a clip from a picture and opening
// it probe the same bytes the same way, so the two never disagree on what a file is.
inline constexpr std::size_t kClipProbeBytes = 1 << 16;

// The container the libraries are sure that head (a file's first kClipProbeBytes) is, or null.
// A compressed stream or archive is none, whatever its header's later bytes spell.
const AVInputFormat* ProbeContainer(std::string head);

// Why a clip in format is not read, as the end of a sentence ("it is an HLS playlist, ...");
// empty for the containers taken: those that cameras, phones and screen recorders write,
// which hold their frames in the file itself.
std::string WhyNotTaken(const AVInputFormat& format);

// The libraries' names of the containers taken, separated by commas.
const std::string& TakenContainers();

}  // namespace imaging
