// Walking the scans of a progressive JPEG: their count, and the ones a 1/8 scale decode uses.
#pragma once

#include <optional>
#include <string>

namespace imaging {

// Each scan of a progressive JPEG is a pass over every block of the picture, so its decode
// costs scans x blocks whatever the file's size: a few kilobytes of near-empty scans can
// hold a big picture's decode for seconds. Usual encoders write 6 to 20 scans; a file with
// more than this many is refused rather than decoded.
constexpr int kMaxProgressiveScans = 100;

// The number of scans of a Huffman-coded progressive JPEG, counted through its markers
// without decoding; nullopt for any other file. Counting stops a little past the limit,
// and the count is taken up to the end marker or wherever the bytes stop making sense.
std::optional<int> ProgressiveScanCount(const std::string& bytes);

// A progressive JPEG decoded at 1/8 scale shows only each block's DC coefficient, yet
// libjpeg entropy-decodes every scan first, most of them AC detail that is thrown away.
// This keeps the headers, every DC scan and each component's first AC scan from
// coefficient 1 on, and drops the rest. The first AC scan stays because libjpeg's block
// smoothing changes the DC of a component that has no AC data at all; with it, the 1/8
// decode of the result equals that of the whole file pixel for pixel.
// A component sampled at half the resolution of another in both directions (the colour
// of 4:2:0) is not shown from its DC alone: libjpeg scales it up through a 2x2 inverse
// transform, which takes AC coefficients of every refinement. Such a component keeps all
// of its scans.
// nullopt when bytes are not a complete Huffman-coded progressive JPEG of that shape
// (baseline, arithmetic coding, cut short, unusual scan order, more scans than
// kMaxProgressiveScans): such files are decoded as they are.
std::optional<std::string> ScansForEighthScale(const std::string& bytes);

}  // namespace imaging
