// Cutting a progressive JPEG down to the scans that a decode at 1/8 scale uses.
#pragma once

#include <optional>
#include <string>

namespace imaging {

// A progressive JPEG decoded at 1/8 scale shows only each block's DC coefficient, yet
// libjpeg entropy-decodes every scan first, most of them AC detail that is thrown away.
// This keeps the headers, every DC scan and each component's first AC scan from
// coefficient 1 on, and drops the rest. The first AC scan stays because libjpeg's block
// smoothing changes the DC of a component that has no AC data at all; with it, the 1/8
// decode of the result equals that of the whole file pixel for pixel. nullopt when bytes
// are not a complete Huffman-coded progressive JPEG of that shape (baseline, arithmetic
// coding, cut short, unusual scan order): such files are decoded as they are.
std::optional<std::string> ScansForEighthScale(const std::string& bytes);

}  // namespace imaging
