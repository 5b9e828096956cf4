/*
 * Saves pictures as PNG and loads them back through libpng's simplified png_image interface.
 * Writing checks the image, encodes it under the temporary name and leaves the rename to
 * commitTemporary. Reading takes the file into memory under a size cap, parses the header, checks
 * the pixel count and only then allocates and decodes. A failed read leaves the caller's picture
 * as it was.
 */
#include "sim/picture/png.h"

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "sim/common/input_file.h"
#include "sim/picture/atomic_file.h"

namespace sim {

namespace {
void setError(std::string* error, const std::string& message) {
  if (error) *error = message;
}
}  // namespace

bool writePng(const std::string& path, const Picture& image, std::string* error) {
  // libpng gets a bare pointer and the dimensions, so a shorter buffer would be read past its end.
  // A 2 x 2 image must hold exactly 12 bytes.
  if (image.width <= 0 || image.height <= 0 ||
      image.rgb.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3) {
    setError(error, path + ": image has no pixels or an inconsistent size (" + std::to_string(image.width) + "x" +
                        std::to_string(image.height) + ")");
    return false;
  }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB;
  const std::string tmp = temporaryPathFor(path);
  // The second 0 is the row stride: libpng then takes the rows as tightly packed, which is how
  // Picture stores them.
  const int ok = png_image_write_to_file(&png, tmp.c_str(), 0, image.rgb.data(), 0, nullptr);
  if (!ok) {
    setError(error, path + ": cannot write PNG: " + png.message);
    png_image_free(&png);
    std::remove(tmp.c_str());
    return false;
  }
  return commitTemporary(tmp, path, error);
}

bool readPng(const std::string& path, Picture* out, std::string* error) {
  if (!out) {
    setError(error, "readPng: no output image given");
    return false;
  }
  // The same input check as every other file a tool reads: a FIFO cannot
  // hold the reader, a device cannot feed it forever.
  std::vector<std::uint8_t> bytes;
  std::string why;
  if (!readInputFile(path, kMaxPngFileBytes, &bytes, &why)) {
    setError(error, path + ": " + why);
    return false;
  }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
    setError(error, path + ": cannot read PNG: " + png.message);
    png_image_free(&png);
    return false;
  }
  // A few hundred bytes can claim a picture of gigabytes.
  if (static_cast<std::uint64_t>(png.width) * png.height > kMaxPngPixels) {
    setError(error, path + ": a PNG of " + std::to_string(png.width) + "x" + std::to_string(png.height) +
                        " pixels, more than the " + std::to_string(kMaxPngPixels) + " a picture may have");
    png_image_free(&png);
    return false;
  }
  png.format = PNG_FORMAT_RGB;
  Picture img;
  // The casts cannot overflow: PNG sides are at least 1, so with the product capped at 16,777,216
  // neither side can exceed that.
  img.width = static_cast<int>(png.width);
  img.height = static_cast<int>(png.height);
  img.rgb.resize(PNG_IMAGE_SIZE(png));
  png_color black{0, 0, 0};
  if (!png_image_finish_read(&png, &black, img.rgb.data(), 0, nullptr)) {
    setError(error, path + ": cannot decode PNG: " + png.message);
    png_image_free(&png);
    return false;
  }
  *out = std::move(img);
  return true;
}

}  // namespace sim
