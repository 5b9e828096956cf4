// The GIF recorder's files read back twice: by a reader written here from
// the GIF89a format (the blocks, the colour tables, the graphic control
// extension, and the variable-length LZW codes with their clear and end
// codes and code-size growth up to 12 bits), and by giflib, the decoder the
// viewers use. The pictures are made to sit on each of the writer's edges:
// 256 and 257 colours, changes in the last column and row, runs of 256 and
// 257 equal pixels, noise, negative durations.
#include <unistd.h>

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim/picture/gif.h"
#include "sim/picture/picture.h"

namespace {

using sim::Picture;
using sim::Rgb;

// The process id in the name: test runs of other checkouts share the
// temporary folder.
std::string tempPath(const std::string& name) { return ::testing::TempDir() + "writers_gif_" + std::to_string(::getpid()) + "_" + name + ".gif"; }

std::vector<std::uint8_t> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ---- a GIF89a reader from the format --------------------------------------------------

struct GifFrame {
  int left = 0, top = 0, width = 0, height = 0;
  int delay_cs = -1;        // from the graphic control extension before it
  int disposal = -1;
  bool transparent = false;
  std::vector<Rgb> table;   // the colour table that applies (local or global)
  bool local_table = false;
  std::vector<std::uint8_t> indices;
  int max_code_bits = 0;    // the widest LZW code seen
  int clear_codes = 0;
};

struct GifFile {
  std::string error;  // empty: well formed
  int width = 0, height = 0;
  std::vector<Rgb> global;
  bool has_global = false;
  int loop_count = -1;  // NETSCAPE2.0; -1 none
  std::vector<GifFrame> frames;
  std::vector<Picture> canvases;  // the screen after each frame (nothing disposed)
};

// LZW as GIF uses it: codes LSB first, clear = 2^min, end = clear + 1, the
// code size grows when the next code would not fit, at most 12 bits.
bool lzwDecode(const std::vector<std::uint8_t>& data, int min_size, std::size_t pixels, GifFrame* f,
               std::string* error) {
  if (min_size < 2 || min_size > 8) {
    *error = "LZW minimum code size " + std::to_string(min_size);
    return false;
  }
  const int clear = 1 << min_size, end = clear + 1;
  std::vector<std::vector<std::uint8_t>> dict;
  auto reset = [&] {
    dict.assign(static_cast<std::size_t>(clear + 2), {});
    for (int i = 0; i < clear; ++i) dict[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(i)};
  };
  reset();
  int size = min_size + 1;
  std::size_t bitpos = 0;
  int prev = -1;
  for (;;) {
    if (bitpos + static_cast<std::size_t>(size) > data.size() * 8) {
      *error = "LZW data ends without an end code";
      return false;
    }
    int code = 0;
    for (int b = 0; b < size; ++b, ++bitpos) code |= ((data[bitpos / 8] >> (bitpos % 8)) & 1) << b;
    f->max_code_bits = std::max(f->max_code_bits, size);
    if (code == clear) {
      ++f->clear_codes;
      reset();
      size = min_size + 1;
      prev = -1;
      continue;
    }
    if (code == end) break;
    std::vector<std::uint8_t> entry;
    if (code < static_cast<int>(dict.size()) && !(code > end && dict[static_cast<std::size_t>(code)].empty())) {
      entry = dict[static_cast<std::size_t>(code)];
      if (prev >= 0 && dict.size() < 4096) {
        std::vector<std::uint8_t> add = dict[static_cast<std::size_t>(prev)];
        add.push_back(entry[0]);
        dict.push_back(std::move(add));
      }
    } else if (code == static_cast<int>(dict.size()) && prev >= 0) {
      entry = dict[static_cast<std::size_t>(prev)];
      entry.push_back(entry[0]);
      dict.push_back(entry);
    } else {
      *error = "LZW code " + std::to_string(code) + " not in the table of " + std::to_string(dict.size());
      return false;
    }
    f->indices.insert(f->indices.end(), entry.begin(), entry.end());
    prev = code;
    if (static_cast<int>(dict.size()) == (1 << size) && size < 12) ++size;
  }
  if (f->indices.size() != pixels) {
    *error = "LZW data gives " + std::to_string(f->indices.size()) + " pixels, the image has " + std::to_string(pixels);
    return false;
  }
  return true;
}

GifFile parseGif(const std::vector<std::uint8_t>& b) {
  GifFile g;
  std::size_t p = 0;
  auto need = [&](std::size_t n) {
    if (p + n > b.size()) {
      if (g.error.empty()) g.error = "file ends at byte " + std::to_string(b.size());
      return false;
    }
    return true;
  };
  auto u16 = [&](std::size_t at) { return b[at] | (b[at + 1] << 8); };
  auto table = [&](int bits, std::vector<Rgb>* out) {
    const std::size_t n = std::size_t{1} << (bits + 1);
    if (!need(3 * n)) return false;
    for (std::size_t i = 0; i < n; ++i) out->push_back(Rgb{b[p + 3 * i], b[p + 3 * i + 1], b[p + 3 * i + 2]});
    p += 3 * n;
    return true;
  };
  auto subBlocks = [&](std::vector<std::uint8_t>* out) {
    for (;;) {
      if (!need(1)) return false;
      const std::size_t n = b[p++];
      if (n == 0) return true;
      if (!need(n)) return false;
      if (out) out->insert(out->end(), b.begin() + static_cast<std::ptrdiff_t>(p), b.begin() + static_cast<std::ptrdiff_t>(p + n));
      p += n;
    }
  };
  if (!need(13)) return g;
  if (std::string(b.begin(), b.begin() + 6) != "GIF89a") {
    g.error = "header is not GIF89a";
    return g;
  }
  g.width = u16(6);
  g.height = u16(8);
  const std::uint8_t packed = b[10];
  p = 13;
  g.has_global = (packed & 0x80) != 0;
  if (g.has_global && !table(packed & 7, &g.global)) return g;
  Picture canvas = Picture::filled(g.width, g.height, Rgb{});
  int delay = -1, disposal = -1;
  bool transparent = false;
  for (;;) {
    if (!need(1)) return g;
    const std::uint8_t kind = b[p++];
    if (kind == 0x3B) break;  // trailer
    if (kind == 0x21) {
      if (!need(1)) return g;
      const std::uint8_t label = b[p++];
      if (label == 0xF9) {
        if (!need(6) || b[p] != 4 || b[p + 5] != 0) {
          if (g.error.empty()) g.error = "graphic control extension not 4 bytes";
          return g;
        }
        disposal = (b[p + 1] >> 2) & 7;
        transparent = (b[p + 1] & 1) != 0;
        delay = u16(p + 2);
        p += 6;
      } else if (label == 0xFF) {
        std::vector<std::uint8_t> app;
        if (!need(12) || b[p] != 11) {
          if (g.error.empty()) g.error = "application extension without its 11-byte identifier";
          return g;
        }
        const std::string id(b.begin() + static_cast<std::ptrdiff_t>(p + 1), b.begin() + static_cast<std::ptrdiff_t>(p + 12));
        p += 12;
        if (!subBlocks(&app)) return g;
        if (id == "NETSCAPE2.0" && app.size() == 3 && app[0] == 1) g.loop_count = app[1] | (app[2] << 8);
      } else if (!subBlocks(nullptr)) {
        return g;
      }
      continue;
    }
    if (kind != 0x2C) {
      g.error = "unknown block " + std::to_string(kind) + " at byte " + std::to_string(p - 1);
      return g;
    }
    if (!need(9)) return g;
    GifFrame f;
    f.left = u16(p);
    f.top = u16(p + 2);
    f.width = u16(p + 4);
    f.height = u16(p + 6);
    const std::uint8_t ipacked = b[p + 8];
    p += 9;
    if (ipacked & 0x40) {
      g.error = "interlaced frame";
      return g;
    }
    f.local_table = (ipacked & 0x80) != 0;
    if (f.local_table) {
      if (!table(ipacked & 7, &f.table)) return g;
    } else {
      f.table = g.global;
    }
    f.delay_cs = delay;
    f.disposal = disposal;
    f.transparent = transparent;
    delay = disposal = -1;
    transparent = false;
    if (f.left + f.width > g.width || f.top + f.height > g.height) {
      g.error = "frame outside the screen";
      return g;
    }
    if (!need(1)) return g;
    const int min_size = b[p++];
    std::vector<std::uint8_t> lzw;
    if (!subBlocks(&lzw)) return g;
    if (!lzwDecode(lzw, min_size, static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height), &f, &g.error))
      return g;
    for (std::size_t i = 0; i < f.indices.size(); ++i) {
      if (f.indices[i] >= f.table.size()) {
        g.error = "pixel index " + std::to_string(f.indices[i]) + " beyond a table of " + std::to_string(f.table.size());
        return g;
      }
      canvas.set(f.left + static_cast<int>(i) % f.width, f.top + static_cast<int>(i) / f.width, f.table[f.indices[i]]);
    }
    g.frames.push_back(std::move(f));
    g.canvases.push_back(canvas);
  }
  if (p != b.size()) g.error = "bytes after the trailer";
  return g;
}

// ---- giflib's view --------------------------------------------------------------------

std::vector<Picture> giflibCanvases(const std::string& path) {
  std::vector<Picture> out;
  int code = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &code);
  if (!gif) {
    ADD_FAILURE() << "giflib cannot open " << path << ": " << GifErrorString(code);
    return out;
  }
  if (DGifSlurp(gif) != GIF_OK) {
    ADD_FAILURE() << "giflib cannot decode " << path << ": " << GifErrorString(gif->Error);
    DGifCloseFile(gif, &code);
    return out;
  }
  Picture canvas = Picture::filled(gif->SWidth, gif->SHeight, Rgb{});
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& si = gif->SavedImages[i];
    const ColorMapObject* map = si.ImageDesc.ColorMap ? si.ImageDesc.ColorMap : gif->SColorMap;
    for (int y = 0; y < si.ImageDesc.Height; ++y)
      for (int x = 0; x < si.ImageDesc.Width; ++x) {
        const GifColorType c = map->Colors[si.RasterBits[y * si.ImageDesc.Width + x]];
        canvas.set(si.ImageDesc.Left + x, si.ImageDesc.Top + y, Rgb{c.Red, c.Green, c.Blue});
      }
    out.push_back(canvas);
  }
  DGifCloseFile(gif, &code);
  return out;
}

struct Frame {
  Picture picture;
  int ms;
};

// Writes the frames, reads the file both ways; the two readers must agree.
GifFile writeAndRead(const std::string& name, int w, int h, const std::vector<Frame>& frames) {
  const std::string path = tempPath(name);
  sim::GifAnimation anim(w, h);
  for (const Frame& f : frames) anim.addFrame(f.picture, f.ms);
  std::string err;
  EXPECT_TRUE(anim.write(path, &err)) << err;
  GifFile g = parseGif(fileBytes(path));
  EXPECT_EQ(g.error, "");
  const std::vector<Picture> lib = giflibCanvases(path);
  EXPECT_EQ(lib.size(), g.canvases.size());
  for (std::size_t i = 0; i < lib.size() && i < g.canvases.size(); ++i)
    EXPECT_TRUE(lib[i] == g.canvases[i]) << "giflib and the format reader differ at frame " << i;
  std::remove(path.c_str());
  return g;
}

// n distinct colours, row-major, one per pixel then repeating.
Picture colours(int w, int h, int n, int salt = 0) {
  Picture p = Picture::filled(w, h, Rgb{});
  for (int i = 0; i < w * h; ++i) {
    const int k = i % n + salt;
    p.set(i % w, i / w, Rgb{static_cast<std::uint8_t>(k & 0xFF), static_cast<std::uint8_t>((k >> 8) * 40),
                            static_cast<std::uint8_t>(255 - (k & 0xFF))});
  }
  return p;
}

// ---- the tests --------------------------------------------------------------------------

TEST(GifFormat, HeaderScreenLoopAndControlBlocks) {
  const Picture a = Picture::filled(5, 3, Rgb{10, 20, 30});
  const Picture b = Picture::filled(5, 3, Rgb{200, 100, 0});
  const GifFile g = writeAndRead("header", 5, 3, {{a, 100}, {b, 250}});
  EXPECT_EQ(g.width, 5);
  EXPECT_EQ(g.height, 3);
  EXPECT_EQ(g.loop_count, 0) << "NETSCAPE2.0 loop count 0: forever";
  ASSERT_EQ(g.frames.size(), 2u);
  for (const GifFrame& f : g.frames) {
    EXPECT_EQ(f.disposal, 1) << "each frame is drawn over the one before (do not dispose)";
    EXPECT_FALSE(f.transparent);
  }
  EXPECT_EQ(g.frames[0].delay_cs, 10);
  EXPECT_EQ(g.frames[1].delay_cs, 25);
  EXPECT_EQ(g.canvases[1], b);
}

// Colour tables hold 2^(n+1) entries: one, two, three and five colours give
// tables of 2, 2, 4 and 8 with the colours exact.
TEST(GifFormat, SmallPalettesArePaddedToAPowerOfTwo) {
  const struct {
    int colours;
    std::size_t table;
  } cases[] = {{1, 2}, {2, 2}, {3, 4}, {5, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.colours);
    const Picture p = colours(7, 5, c.colours);
    const GifFile g = writeAndRead("small" + std::to_string(c.colours), 7, 5, {{p, 10}});
    ASSERT_EQ(g.frames.size(), 1u);
    EXPECT_EQ(g.frames[0].table.size(), c.table);
    EXPECT_EQ(g.canvases[0], p);
  }
}

// 256 colours fit one exact table; 257 do not, and each frame that has at
// most 256 gets its own exact table instead.
TEST(GifFormat, TwoHundredFiftySixColoursAreExactAndTheNextOneGoesLocal) {
  const Picture p256 = colours(32, 16, 256);
  const GifFile g = writeAndRead("c256", 32, 16, {{p256, 10}});
  ASSERT_EQ(g.frames.size(), 1u);
  EXPECT_TRUE(g.has_global);
  EXPECT_EQ(g.global.size(), 256u);
  EXPECT_FALSE(g.frames[0].local_table) << "the recording's colours fit the one global table";
  for (int i = 0; i < 256; ++i) {
    const Rgb c = p256.at(i % 32, i / 32);
    EXPECT_NE(std::find(g.global.begin(), g.global.end(), c), g.global.end()) << "colour " << i << " in the table";
  }
  EXPECT_EQ(g.canvases[0], p256);

  // 256 each, 257 together.
  const Picture q = colours(32, 16, 256, 1);
  const GifFile two = writeAndRead("c257", 32, 16, {{p256, 10}, {q, 10}});
  ASSERT_EQ(two.frames.size(), 2u);
  EXPECT_EQ(two.canvases[0], p256);
  EXPECT_EQ(two.canvases[1], q);
  EXPECT_TRUE(two.frames[0].local_table || two.frames[1].local_table);
}

TEST(GifFormat, AFrameOfTwoHundredFiftySevenColoursIsNearlyRight) {
  const Picture p = colours(257, 1, 257);
  const GifFile g = writeAndRead("one257", 257, 1, {{p, 10}});
  ASSERT_EQ(g.canvases.size(), 1u);
  for (int x = 0; x < 257; ++x) {
    const Rgb want = p.at(x, 0), got = g.canvases[0].at(x, 0);
    // The 6 x 7 x 6 cube: half a step of 51 (red, blue) or 42.5 (green).
    EXPECT_LE(std::abs(want.r - got.r), 25) << x;
    EXPECT_LE(std::abs(want.g - got.g), 21) << x;
    EXPECT_LE(std::abs(want.b - got.b), 25) << x;
  }
}

// A change in the last column, the last row, the first pixel, or all four
// corners: the frame after the first covers it, and the picture is exact.
TEST(GifFormat, ChangesAtTheEdgesAreCovered) {
  const Rgb bg{0, 0, 255}, ink{255, 255, 0};
  const Picture base = Picture::filled(9, 6, bg);
  const struct {
    const char* name;
    std::vector<std::pair<int, int>> cells;
  } cases[] = {
      {"last-column", {{8, 2}}},
      {"last-row", {{3, 5}}},
      {"last-pixel", {{8, 5}}},
      {"first-pixel", {{0, 0}}},
      {"corners", {{0, 0}, {8, 0}, {0, 5}, {8, 5}}},
      {"last-column-whole", {{8, 0}, {8, 1}, {8, 2}, {8, 3}, {8, 4}, {8, 5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Picture changed = base;
    for (const auto& [x, y] : c.cells) changed.set(x, y, ink);
    const GifFile g = writeAndRead(c.name, 9, 6, {{base, 10}, {changed, 10}, {base, 10}});
    ASSERT_EQ(g.canvases.size(), 3u);
    EXPECT_EQ(g.canvases[1], changed);
    EXPECT_EQ(g.canvases[2], base);
  }
}

// Runs of equal pixels of 255, 256, 257 and 513, then another colour.
TEST(GifFormat, LongRunsOfOneColourKeepTheirLength) {
  for (const int run : {255, 256, 257, 513}) {
    SCOPED_TRACE(run);
    Picture p = Picture::filled(600, 1, Rgb{9, 9, 9});
    for (int x = 0; x < run; ++x) p.set(x, 0, Rgb{250, 0, 0});
    const Picture q = Picture::filled(600, 1, Rgb{0, 250, 0});
    const GifFile g = writeAndRead("run" + std::to_string(run), 600, 1, {{p, 10}, {q, 10}, {p, 10}});
    ASSERT_EQ(g.canvases.size(), 3u);
    EXPECT_EQ(g.canvases[0], p);
    EXPECT_EQ(g.canvases[2], p);
  }
}

// Noise: no two neighbours alike, so nothing packs as runs; a frame large
// enough that the LZW codes grow to 12 bits and the table is cleared.
TEST(GifFormat, NoiseRoundTripsThroughTwelveBitCodesAndClearCodes) {
  Picture noise = Picture::filled(240, 320, Rgb{});
  std::uint32_t x = 12345;
  for (int i = 0; i < 240 * 320; ++i) {
    x = x * 1103515245u + 12345u;
    const std::uint8_t v = static_cast<std::uint8_t>((x >> 16) & 0x3F);  // 64 levels of grey
    noise.set(i % 240, i / 240, Rgb{static_cast<std::uint8_t>(v * 4), static_cast<std::uint8_t>(v * 4),
                                    static_cast<std::uint8_t>(v * 4)});
  }
  const Picture flat = Picture::filled(240, 320, Rgb{255, 0, 255});
  const GifFile g = writeAndRead("noise", 240, 320, {{flat, 10}, {noise, 20}, {flat, 30}});
  ASSERT_EQ(g.canvases.size(), 3u);
  EXPECT_EQ(g.canvases[1], noise);
  EXPECT_EQ(g.canvases[2], flat);
  EXPECT_EQ(g.frames[1].max_code_bits, 12);
  EXPECT_GE(g.frames[1].clear_codes, 1);

  // Kept in memory raw when runs would be larger: never more than the
  // picture's own three bytes a pixel.
  sim::GifAnimation anim(240, 320);
  anim.addFrame(noise, 10);
  EXPECT_LE(anim.storedBytes(), 240u * 320u * 3u);
  anim.addFrame(flat, 10);
  EXPECT_LE(anim.storedBytes(), 240u * 320u * 3u + 4u * (240u * 320u / 256u + 1u)) << "the flat frame as runs of 256";
}

// Negative durations count as 0: they take nothing from the frames around.
TEST(GifFormat, NegativeDurationsCountAsZero) {
  const Picture a = Picture::filled(2, 2, Rgb{1, 1, 1});
  const Picture b = Picture::filled(2, 2, Rgb{2, 2, 2});
  const Picture c = Picture::filled(2, 2, Rgb{3, 3, 3});
  const GifFile g = writeAndRead("negative", 2, 2, {{a, 200}, {b, -500}, {c, 300}});
  ASSERT_EQ(g.frames.size(), 3u);
  EXPECT_EQ(g.frames[0].delay_cs, 20);
  EXPECT_EQ(g.frames[1].delay_cs, 1) << "a frame is never 0 cs";
  EXPECT_EQ(g.frames[2].delay_cs, 29) << "the running total 50 cs, 21 already written";
}

// The format reader itself refuses what the format does not allow.
TEST(GifFormat, TheFormatReaderRefusesBrokenFiles) {
  const std::string path = tempPath("broken");
  sim::GifAnimation anim(4, 4);
  anim.addFrame(Picture::filled(4, 4, Rgb{1, 2, 3}), 10);
  std::string err;
  ASSERT_TRUE(anim.write(path, &err)) << err;
  const std::vector<std::uint8_t> good = fileBytes(path);
  std::remove(path.c_str());
  ASSERT_EQ(parseGif(good).error, "");
  std::vector<std::uint8_t> cut(good.begin(), good.end() - 2);
  EXPECT_NE(parseGif(cut).error, "");
  std::vector<std::uint8_t> v87 = good;
  v87[4] = '7';
  EXPECT_NE(parseGif(v87).error, "");
}

}  // namespace
