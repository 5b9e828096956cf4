// Screenshots as PNG files: the writer's bytes walked chunk by chunk as the
// PNG format defines them (signature, IHDR first, every CRC, the IDAT data
// inflating to one filter byte and three bytes a pixel per row, IEND last)
// and read by libpng's own row reader; the reader fed files another writer
// made (grey, grey with alpha, a palette with transparency, 16 bits a
// channel, Adam7 interlace, alpha against black), broken files, and the
// pixel limit on both sides.
#include <unistd.h>

#include <png.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "sim/picture/picture.h"
#include "sim/picture/png.h"

namespace {

using sim::Picture;
using sim::Rgb;

}  // namespace

// A picture prints as its size and first pixels, in failure messages.
namespace sim {
void PrintTo(const Picture& p, std::ostream* os) {
  *os << p.width << "x" << p.height << " {";
  for (std::size_t i = 0; i < p.rgb.size() && i < 24; ++i) *os << (i ? "," : "") << int{p.rgb[i]};
  *os << (p.rgb.size() > 24 ? ",...}" : "}");
}
}  // namespace sim

namespace {

// The process id in the name: test runs of other checkouts share the
// temporary folder.
std::string tempPath(const std::string& name) { return ::testing::TempDir() + "writers_png_" + std::to_string(::getpid()) + "_" + name + ".png"; }

std::vector<std::uint8_t> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
}

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

void put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<std::uint8_t>(x >> s));
}

void chunk(std::vector<std::uint8_t>& png, const char* type, const std::vector<std::uint8_t>& data) {
  put32(png, static_cast<std::uint32_t>(data.size()));
  const std::size_t at = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  put32(png, static_cast<std::uint32_t>(crc32(0, png.data() + at, static_cast<uInt>(png.size() - at))));
}

const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// A PNG built byte by byte: IHDR, the given raw (filtered) rows deflated, IEND.
std::vector<std::uint8_t> handPng(std::uint32_t w, std::uint32_t h, std::uint8_t depth, std::uint8_t colour_type,
                                  const std::vector<std::uint8_t>& raw, int level = 6) {
  std::vector<std::uint8_t> png(kSignature, kSignature + 8);
  std::vector<std::uint8_t> ihdr;
  put32(ihdr, w);
  put32(ihdr, h);
  ihdr.insert(ihdr.end(), {depth, colour_type, 0, 0, 0});
  chunk(png, "IHDR", ihdr);
  uLongf n = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> z(n);
  EXPECT_EQ(compress2(z.data(), &n, raw.data(), static_cast<uLong>(raw.size()), level), Z_OK);
  z.resize(n);
  chunk(png, "IDAT", z);
  chunk(png, "IEND", {});
  return png;
}

// ---- the writer's bytes, by the format --------------------------------------------------

struct Walked {
  std::string error;
  std::uint32_t width = 0, height = 0;
  std::uint8_t depth = 0, colour_type = 0, interlace = 0;
  std::vector<std::uint8_t> raw;  // the inflated IDAT stream
};

Walked walk(const std::vector<std::uint8_t>& b) {
  Walked w;
  if (b.size() < 8 || !std::equal(kSignature, kSignature + 8, b.begin())) {
    w.error = "no PNG signature";
    return w;
  }
  std::size_t p = 8;
  std::vector<std::uint8_t> idat;
  bool first = true, ended = false;
  while (p < b.size()) {
    if (p + 12 > b.size()) {
      w.error = "a chunk is cut off";
      return w;
    }
    const std::uint32_t len = be32(&b[p]);
    if (p + 12 + len > b.size()) {
      w.error = "a chunk runs past the end";
      return w;
    }
    const std::string type(b.begin() + static_cast<std::ptrdiff_t>(p + 4), b.begin() + static_cast<std::ptrdiff_t>(p + 8));
    const std::uint32_t crc = be32(&b[p + 8 + len]);
    if (crc != crc32(0, &b[p + 4], len + 4)) {
      w.error = "bad CRC on " + type;
      return w;
    }
    if (first && (type != "IHDR" || len != 13)) {
      w.error = "the first chunk is not a 13-byte IHDR";
      return w;
    }
    if (type == "IHDR") {
      w.width = be32(&b[p + 8]);
      w.height = be32(&b[p + 12]);
      w.depth = b[p + 16];
      w.colour_type = b[p + 17];
      w.interlace = b[p + 20];
    } else if (type == "IDAT") {
      idat.insert(idat.end(), b.begin() + static_cast<std::ptrdiff_t>(p + 8), b.begin() + static_cast<std::ptrdiff_t>(p + 8 + len));
    } else if (type == "IEND") {
      ended = true;
      p += 12 + len;
      break;
    }
    first = false;
    p += 12 + len;
  }
  if (!ended || p != b.size()) {
    w.error = "IEND is not the last chunk";
    return w;
  }
  const std::size_t want = static_cast<std::size_t>(w.height) * (1 + 3 * static_cast<std::size_t>(w.width));
  w.raw.resize(want + 1);
  uLongf n = static_cast<uLongf>(w.raw.size());
  if (uncompress(w.raw.data(), &n, idat.data(), static_cast<uLong>(idat.size())) != Z_OK) {
    w.error = "IDAT does not inflate";
    return w;
  }
  w.raw.resize(n);
  return w;
}

// Undoes the five PNG filters of 8-bit RGB rows.
Picture unfilter(const Walked& w, std::string* error) {
  const std::size_t stride = 3 * static_cast<std::size_t>(w.width);
  Picture out = Picture::filled(static_cast<int>(w.width), static_cast<int>(w.height), Rgb{});
  std::vector<std::uint8_t> prev(stride, 0), cur(stride);
  for (std::uint32_t y = 0; y < w.height; ++y) {
    const std::uint8_t* row = &w.raw[y * (stride + 1)];
    const std::uint8_t f = row[0];
    for (std::size_t i = 0; i < stride; ++i) {
      const int a = i >= 3 ? cur[i - 3] : 0, b = prev[i], c = i >= 3 ? prev[i - 3] : 0;
      int pred = 0;
      switch (f) {
        case 0: pred = 0; break;
        case 1: pred = a; break;
        case 2: pred = b; break;
        case 3: pred = (a + b) / 2; break;
        case 4: {
          const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          pred = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default: *error = "filter type " + std::to_string(f) + " in row " + std::to_string(y); return out;
      }
      cur[i] = static_cast<std::uint8_t>(row[1 + i] + pred);
    }
    for (std::uint32_t x = 0; x < w.width; ++x) out.set(static_cast<int>(x), static_cast<int>(y), Rgb{cur[3 * x], cur[3 * x + 1], cur[3 * x + 2]});
    prev = cur;
  }
  return out;
}

// libpng's row reader (not the simplified API the tool's reader uses).
bool libpngRows(const std::string& path, Picture* out, int* colour_type, int* depth) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  bool ok = false;
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    *colour_type = png_get_color_type(png, info);
    *depth = png_get_bit_depth(png, info);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
    std::vector<png_bytep> rows(h);
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = rgb.data() + static_cast<std::size_t>(y) * w * 3;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    out->width = static_cast<int>(w);
    out->height = static_cast<int>(h);
    out->rgb = std::move(rgb);
    ok = true;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return ok;
}

Picture pattern(int w, int h) {
  Picture p = Picture::filled(w, h, Rgb{});
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      p.set(x, y, Rgb{static_cast<std::uint8_t>(x * 37 + y), static_cast<std::uint8_t>(y * 91 + 7 * x),
                      static_cast<std::uint8_t>((x ^ y) * 13)});
  return p;
}

TEST(PngFormat, WrittenFilesFollowTheFormatAtEverySize) {
  const struct {
    int w, h;
  } sizes[] = {{1, 1}, {1, 7}, {7, 1}, {2, 2}, {3, 5}, {240, 320}, {320, 240}, {1000, 3}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    const Picture p = pattern(s.w, s.h);
    const std::string path = tempPath("size");
    std::string err;
    ASSERT_TRUE(sim::writePng(path, p, &err)) << err;
    const Walked w = walk(fileBytes(path));
    ASSERT_EQ(w.error, "");
    EXPECT_EQ(w.width, static_cast<std::uint32_t>(s.w));
    EXPECT_EQ(w.height, static_cast<std::uint32_t>(s.h));
    EXPECT_EQ(w.depth, 8);
    EXPECT_EQ(w.colour_type, 2) << "truecolour";
    EXPECT_EQ(w.interlace, 0);
    ASSERT_EQ(w.raw.size(), static_cast<std::size_t>(s.h) * (1 + 3 * static_cast<std::size_t>(s.w)));
    std::string why;
    EXPECT_TRUE(unfilter(w, &why) == p) << why;
    Picture lib;
    int ct = 0, depth = 0;
    ASSERT_TRUE(libpngRows(path, &lib, &ct, &depth));
    EXPECT_TRUE(lib == p);
    std::remove(path.c_str());
  }
}

// What another writer makes: libpng's full writer in every colour type the
// format has, and interlaced.
struct OtherPng {
  const char* name;
  int colour_type;
  int depth;
  bool interlace;
};

std::string writeOther(const OtherPng& c, int w, int h, const std::vector<std::uint8_t>& samples,
                       const std::vector<png_color>& palette = {}, const std::vector<png_byte>& trns = {}) {
  const std::string path = tempPath(c.name);
  FILE* f = std::fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), c.depth, c.colour_type,
                 c.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (!trns.empty()) png_set_tRNS(png, info, trns.data(), static_cast<int>(trns.size()), nullptr);
    png_write_info(png, info);
    const std::size_t stride = samples.size() / static_cast<std::size_t>(h);
    std::vector<png_bytep> rows(static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(samples.data() + stride * static_cast<std::size_t>(y));
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
  } else {
    ADD_FAILURE() << "libpng could not write " << path;
  }
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
  return path;
}

Picture readBack(const std::string& path) {
  Picture p;
  std::string err;
  EXPECT_TRUE(sim::readPng(path, &p, &err)) << err;
  std::remove(path.c_str());
  return p;
}

TEST(PngFormat, ReaderTakesEveryColourTypeAnotherWriterMakes) {
  // Grey, 8 bits: 0, 128, 255 in a row.
  {
    const Picture p = readBack(writeOther({"grey", PNG_COLOR_TYPE_GRAY, 8, false}, 3, 1, {0, 128, 255}));
    EXPECT_EQ(p, (Picture{3, 1, {0, 0, 0, 128, 128, 128, 255, 255, 255}}));
  }
  // RGB, 16 bits a channel: full scale and zero (libpng's simplified reader
  // takes 16-bit samples as linear light, so only the ends of the scale map
  // to the same 8-bit values as the samples' high bytes).
  {
    const Picture p = readBack(
        writeOther({"rgb16", PNG_COLOR_TYPE_RGB, 16, false}, 2, 1, {0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF}));
    EXPECT_EQ(p, (Picture{2, 1, {255, 0, 255, 0, 0, 255}}));
  }
  // A palette of three, the third transparent: against black.
  {
    const std::vector<png_color> pal = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    const Picture p = readBack(writeOther({"palette", PNG_COLOR_TYPE_PALETTE, 8, false}, 3, 1, {0, 1, 2}, pal, {255, 255, 0}));
    EXPECT_EQ(p, (Picture{3, 1, {255, 0, 0, 0, 255, 0, 0, 0, 0}}));
  }
  // Interlaced (Adam7) truecolour: the same pixels as not interlaced.
  {
    const Picture want = pattern(13, 11);
    const Picture p = readBack(writeOther({"adam7", PNG_COLOR_TYPE_RGB, 8, true}, 13, 11, want.rgb));
    EXPECT_EQ(p, want);
  }
}

// Alpha is composed against black: opaque stays, clear becomes black.
TEST(PngFormat, AlphaIsComposedAgainstBlack) {
  const Picture rgba = readBack(writeOther({"rgba", PNG_COLOR_TYPE_RGBA, 8, false}, 2, 1,
                                           {200, 100, 50, 255, 200, 100, 50, 0}));
  EXPECT_EQ(rgba, (Picture{2, 1, {200, 100, 50, 0, 0, 0}}));
  const Picture grey_alpha =
      readBack(writeOther({"ga", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false}, 2, 1, {255, 255, 255, 0}));
  EXPECT_EQ(grey_alpha, (Picture{2, 1, {255, 255, 255, 0, 0, 0}}));
}

TEST(PngFormat, BrokenFilesAreRefusedNamingTheFile) {
  const std::vector<std::uint8_t> good = handPng(2, 1, 8, 2, {0, 1, 2, 3, 4, 5, 6});
  {
    const std::string path = tempPath("good");
    writeFile(path, good);
    EXPECT_EQ(readBack(path), (Picture{2, 1, {1, 2, 3, 4, 5, 6}}));
  }
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } bad[] = {
      {"bad-crc", [&] { auto b = good; b[8 + 4 + 4 + 13] ^= 1; return b; }()},  // IHDR's CRC
      {"cut", std::vector<std::uint8_t>(good.begin(), good.begin() + 40)},
      {"signature", [&] { auto b = good; b[1] = 'Q'; return b; }()},
      {"empty", {}},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.name);
    const std::string path = tempPath(c.name);
    writeFile(path, c.bytes);
    Picture p;
    std::string err;
    EXPECT_FALSE(sim::readPng(path, &p, &err));
    EXPECT_NE(err.find(path), std::string::npos) << err;
    std::remove(path.c_str());
  }
}

// At most 16 Mi pixels: 4096 x 4096 is read, one pixel more is refused
// before any is decoded (its IDAT here holds nothing).
TEST(PngFormat, ThePixelLimitOnBothSides) {
  ASSERT_EQ(sim::kMaxPngPixels, 4096u * 4096u);
  {
    // One-bit grey rows of zeros: a small file for 16 Mi pixels.
    std::vector<std::uint8_t> raw(4096u * (1 + 512), 0);
    const std::string path = tempPath("at-limit");
    writeFile(path, handPng(4096, 4096, 1, 0, raw, 9));
    Picture p;
    std::string err;
    EXPECT_TRUE(sim::readPng(path, &p, &err)) << err;
    EXPECT_EQ(p.width, 4096);
    EXPECT_EQ(p.height, 4096);
    EXPECT_EQ(p.at(4095, 4095), (Rgb{0, 0, 0}));
    std::remove(path.c_str());
  }
  // 16,777,217 = 24,929 x 673.
  for (const auto& [w, h] : {std::pair<std::uint32_t, std::uint32_t>{24929, 673}, {4097, 4096}, {4096, 4097}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const std::string path = tempPath("over-limit");
    writeFile(path, handPng(w, h, 1, 0, {0}));
    Picture p;
    std::string err;
    EXPECT_FALSE(sim::readPng(path, &p, &err));
    EXPECT_NE(err.find("more than the"), std::string::npos) << err;
    std::remove(path.c_str());
  }
}

}  // namespace
