// PNG screenshots and golden files.
#ifndef SIM_PICTURE_PNG_H
#define SIM_PICTURE_PNG_H

#include <cstdint>
#include <string>

#include "sim/picture/picture.h"

namespace sim {

// Writes an 8-bit RGB PNG. The data goes to path + ".tmp" first and is renamed
// into place only when complete, so a reader never sees half a screenshot.
// On failure returns false, leaves no temporary file and, if error is not
// null, says why.
bool writePng(const std::string& path, const Picture& image, std::string* error);

// The largest PNG file readPng takes, and the most pixels it decodes (the
// glass is 76,800; a font sheet a few hundred thousand).
inline constexpr std::uint64_t kMaxPngFileBytes = 64u << 20;
inline constexpr std::uint64_t kMaxPngPixels = 16u << 20;

// Reads any PNG libpng understands, converted to 8-bit RGB (alpha dropped
// against black). Returns false with a message for a missing or broken file,
// one that is not a regular file, or one beyond the limits above.
bool readPng(const std::string& path, Picture* out, std::string* error);

}  // namespace sim

#endif  // SIM_PICTURE_PNG_H
