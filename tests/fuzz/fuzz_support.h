// What the fuzz targets share: a private scratch folder and whole-file writes into it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// A folder of this process's own, made on first use and kept until the process ends.
const std::string& ScratchFolder();

// Writes size bytes to name inside the scratch folder and returns the file's path.
std::string WriteScratchFile(const std::string& name, const std::uint8_t* data, std::size_t size);

}  // namespace fuzz
