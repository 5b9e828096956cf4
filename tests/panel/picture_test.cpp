// Images, RGB565 expansion and the screenshot writers.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "sim/picture/gif.h"
#include "sim/picture/picture.h"
#include "sim/picture/png.h"

namespace {

using sim::Picture;
using sim::Rgb;

// Parameterised cases print as their name, in test output and in ctest.
template <typename Case>
  requires requires(const Case& c) { c.name; }
// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as the
// case structs. The constraint keeps it from catching types that have no name member.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// Tests by opening for reading, so a file that exists but cannot be read counts as absent.
bool fileExists(const std::string& path) { return std::ifstream(path).good(); }

std::string tempPath(const std::string& name) { return ::testing::TempDir() + "panel_tests_" + name; }

// ---------------------------------------------------------------------------
// RGB565 to RGB888.

struct Rgb565Case {
  // Becomes part of the test's name, so it must be unique in the suite and hold only letters,
  // digits and underscores.
  const char* name;
  std::uint16_t in;
  Rgb out;
};

class Rgb565Test : public ::testing::TestWithParam<Rgb565Case> {};

// Replication fills the low bits with the channel's own top bits: five bits v give v<<3 | v>>2,
// six bits give v<<2 | v>>4. For 0x0821 each field is 1, so red and blue become 8 and green 4,
// while a full field reaches exactly 255.
TEST_P(Rgb565Test, ExpandsByBitReplication) {
  EXPECT_EQ(sim::rgb565ToRgb(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Values, Rgb565Test,
    ::testing::Values(Rgb565Case{"black", 0x0000, {0, 0, 0}}, Rgb565Case{"white", 0xFFFF, {255, 255, 255}},
                      Rgb565Case{"red", 0xF800, {255, 0, 0}}, Rgb565Case{"green", 0x07E0, {0, 255, 0}},
                      Rgb565Case{"blue", 0x001F, {0, 0, 255}}, Rgb565Case{"cyan", 0x07FF, {0, 255, 255}},
                      Rgb565Case{"magenta", 0xF81F, {255, 0, 255}},
                      // r 10000 -> 10000100, g 100000 -> 10000010
                      Rgb565Case{"mid_grey", 0x8410, {132, 130, 132}},
                      Rgb565Case{"lowest_steps", 0x0821, {8, 4, 8}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Rgb565, EveryLevelKeepsItsTopBitsAndRisesStrictly) {
  // Starts at 1 because each level is compared with the one below it.
  for (unsigned v = 1; v < 32; ++v) {
    const auto c = sim::rgb565ToRgb(static_cast<std::uint16_t>(v << 11));
    const auto prev = sim::rgb565ToRgb(static_cast<std::uint16_t>((v - 1) << 11));
    EXPECT_EQ(c.r >> 3, static_cast<int>(v));
    EXPECT_GT(c.r, prev.r);
  }
  // Green has six bits, hence 64 levels, a shift of 5 into place and only two low bits to drop.
  for (unsigned v = 1; v < 64; ++v) {
    const auto c = sim::rgb565ToRgb(static_cast<std::uint16_t>(v << 5));
    const auto prev = sim::rgb565ToRgb(static_cast<std::uint16_t>((v - 1) << 5));
    EXPECT_EQ(c.g >> 2, static_cast<int>(v));
    EXPECT_GT(c.g, prev.g);
  }
}

// ---------------------------------------------------------------------------
// Picture basics.

TEST(ImageBasics, SetAndAtIgnoreOutsideAccesses) {
  Picture img = Picture::filled(3, 2, Rgb{1, 2, 3});
  img.set(2, 1, Rgb{9, 8, 7});
  // Without a bounds check, x = 3 in a picture 3 wide would land on the first pixel of the next
  // row, and x = -1 before the buffer.
  img.set(3, 0, Rgb{255, 255, 255});
  img.set(-1, 0, Rgb{255, 255, 255});
  EXPECT_EQ(img.at(2, 1), (Rgb{9, 8, 7}));
  EXPECT_EQ(img.at(0, 0), (Rgb{1, 2, 3}));
  // A read outside gives black, not the fill colour.
  EXPECT_EQ(img.at(3, 0), (Rgb{0, 0, 0}));
  EXPECT_EQ(img.rgb.size(), 18u);
  // Pixel (2, 1) is number 1 * 3 + 2 = 5, so its red byte is at 5 * 3 = 15.
  EXPECT_EQ(img.rgb[15], 9);  // row-major, 3 bytes per pixel
}

TEST(ImageBasics, ScaledRepeatsEachPixelAsABlock) {
  Picture img = Picture::filled(2, 1, Rgb{0, 0, 0});
  img.set(1, 0, Rgb{200, 100, 50});
  const Picture big = sim::scaled(img, 3);
  ASSERT_EQ(big.width, 6);
  ASSERT_EQ(big.height, 3);
  // Integer division maps columns 0..2 to the left source pixel and 3..5 to the right one; the
  // source row is 0 throughout.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(big.at(x, y), img.at(x / 3, 0)) << x << "," << y;
}

// ---------------------------------------------------------------------------
// PNG.

Picture testPattern(int w, int h) {
  Picture img = Picture::filled(w, h, Rgb{});
  // Each channel depends on the position differently, so swapped axes or channels change the
  // picture. The casts wrap: y = 20 gives 260, stored as 4.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.set(x, y, Rgb{static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 13),
                        static_cast<std::uint8_t>((x + y) * 3)});
  return img;
}

TEST(Png, WriteThenReadGivesTheSamePixels) {
  const Picture img = testPattern(37, 21);
  const std::string path = tempPath("roundtrip.png");
  std::string err;
  ASSERT_TRUE(sim::writePng(path, img, &err)) << err;
  EXPECT_FALSE(fileExists(path + ".tmp"));
  Picture back;
  ASSERT_TRUE(sim::readPng(path, &back, &err)) << err;
  EXPECT_EQ(back, img);
  std::remove(path.c_str());
}

TEST(Png, FailuresSayWhyAndLeaveNoFile) {
  std::string err;
  EXPECT_FALSE(sim::writePng("/nonexistent-folder/x.png", testPattern(2, 2), &err));
  EXPECT_NE(err.find("/nonexistent-folder/x.png"), std::string::npos) << err;

  const std::string empty_path = tempPath("empty.png");
  EXPECT_FALSE(sim::writePng(empty_path, Picture{}, &err));
  EXPECT_FALSE(fileExists(empty_path));
  EXPECT_FALSE(fileExists(empty_path + ".tmp"));

  const std::string junk = tempPath("junk.png");
  // The temporary stream is destroyed at the end of this statement, so the text is on disk before
  // readPng opens the file.
  std::ofstream(junk) << "not a png";
  Picture out;
  EXPECT_FALSE(sim::readPng(junk, &out, &err));
  // err still holds earlier messages unless readPng replaces it; looking for this path shows that
  // the message is new.
  EXPECT_NE(err.find(junk), std::string::npos) << err;
  std::remove(junk.c_str());
}

// ---------------------------------------------------------------------------
// GIF: read back with giflib and composite the frames as a viewer does.

struct GifReadBack {
  int width = 0, height = 0;
  std::vector<Picture> frames;  // composited canvas after each frame
  // Hundredths of a second, one entry per entry of frames.
  std::vector<int> delays_cs;
  bool loops = false;
  std::string header;
};

// ASSERT macros need a void function, so failures are recorded with ADD_FAILURE and the partly
// filled result is returned. Callers therefore assert the frame count before they index frames.
GifReadBack readGif(const std::string& path) {
  GifReadBack out;
  {
    std::ifstream in(path, std::ios::binary);
    char h[6] = {};
    in.read(h, 6);
    // gcount keeps a file shorter than six bytes from being padded with zeros.
    out.header.assign(h, static_cast<std::size_t>(in.gcount()));
  }
  int code = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &code);
  if (!gif) {
    ADD_FAILURE() << "giflib cannot open " << path << ": " << GifErrorString(code);
    return out;
  }
  if (DGifSlurp(gif) != GIF_OK) {
    // The error code lives in gif, so it has to be read before DGifCloseFile frees it.
    ADD_FAILURE() << "giflib cannot decode " << path << ": " << GifErrorString(gif->Error);
    DGifCloseFile(gif, &code);
    return out;
  }
  out.width = gif->SWidth;
  out.height = gif->SHeight;
  // One canvas serves all frames: an image that covers only part of the screen leaves the earlier
  // pixels around it.
  Picture canvas = Picture::filled(gif->SWidth, gif->SHeight, Rgb{});
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& si = gif->SavedImages[i];
    for (int e = 0; e < si.ExtensionBlockCount; ++e) {
      const ExtensionBlock& b = si.ExtensionBlocks[e];
      // The length is checked first so that the string never reads beyond the block.
      if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
          std::string(reinterpret_cast<const char*>(b.Bytes), 11) == "NETSCAPE2.0")
        out.loops = true;
    }
    // Zeroed so that a frame without a control block reports a delay of 0.
    GraphicsControlBlock gcb{};
    DGifSavedExtensionToGCB(gif, i, &gcb);
    out.delays_cs.push_back(gcb.DelayTime);
    // A frame's own colour table takes precedence over the global one.
    const ColorMapObject* map = si.ImageDesc.ColorMap ? si.ImageDesc.ColorMap : gif->SColorMap;
    for (int y = 0; y < si.ImageDesc.Height; ++y)
      for (int x = 0; x < si.ImageDesc.Width; ++x) {
        // Raster rows are as wide as this image, not the canvas; Left and Top then move the pixel
        // to its place on the canvas.
        const GifByteType idx = si.RasterBits[y * si.ImageDesc.Width + x];
        const GifColorType c = map->Colors[idx];
        canvas.set(si.ImageDesc.Left + x, si.ImageDesc.Top + y, Rgb{c.Red, c.Green, c.Blue});
      }
    out.frames.push_back(canvas);
  }
  DGifCloseFile(gif, &code);
  return out;
}

class GifTest : public ::testing::Test {
 protected:
  // Runs after a failed assertion too, so no file is left behind; for a test that wrote none, the
  // failed remove is ignored.
  void TearDown() override { std::remove(path_.c_str()); }
  // Named after the running test, so tests of this fixture do not share a file.
  std::string path_ = tempPath(std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".gif");
};

TEST_F(GifTest, FewColoursAreExactAndIdenticalFramesMerge) {
  const Picture cyan = Picture::filled(32, 24, sim::rgb565ToRgb(0x07FF));
  Picture text = cyan;
  for (int x = 3; x < 9; ++x) text.set(x, 5, sim::rgb565ToRgb(0xF81F));
  sim::GifAnimation anim(32, 24);
  anim.addFrame(cyan, 100);
  anim.addFrame(cyan, 50);  // same picture: only extends the first frame
  anim.addFrame(text, 2000);
  anim.addFrame(Picture::filled(32, 24, sim::rgb565ToRgb(0xF81F)), 1000);
  EXPECT_EQ(anim.frameCount(), 3u);
  std::string err;
  ASSERT_TRUE(anim.write(path_, &err)) << err;
  EXPECT_FALSE(fileExists(path_ + ".tmp"));

  const GifReadBack back = readGif(path_);
  EXPECT_EQ(back.header, "GIF89a");
  EXPECT_TRUE(back.loops);
  EXPECT_EQ(back.width, 32);
  EXPECT_EQ(back.height, 24);
  ASSERT_EQ(back.frames.size(), 3u);
  // 100 + 50 ms merge into 15 cs; the others are 2000 and 1000 ms.
  EXPECT_EQ(back.delays_cs, (std::vector<int>{15, 200, 100}));
  EXPECT_EQ(back.frames[0], cyan);
  EXPECT_EQ(back.frames[1], text);
  EXPECT_EQ(back.frames[2], Picture::filled(32, 24, sim::rgb565ToRgb(0xF81F)));
}

TEST_F(GifTest, ManyColoursFallBackToTheNearestCubeColour) {
  Picture rainbow = Picture::filled(64, 8, Rgb{});
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 64; ++x)
      rainbow.set(x, y, Rgb{static_cast<std::uint8_t>(x * 4), static_cast<std::uint8_t>(y * 32),
                            static_cast<std::uint8_t>(255 - x * 4)});  // 512 colours
  // A GIF colour table holds at most 256 entries, so these 512 colours cannot all be exact.
  sim::GifAnimation anim(64, 8);
  anim.addFrame(rainbow, 40);
  std::string err;
  ASSERT_TRUE(anim.write(path_, &err)) << err;
  const GifReadBack back = readGif(path_);
  ASSERT_EQ(back.frames.size(), 1u);
  EXPECT_EQ(back.delays_cs, (std::vector<int>{4}));
  // Cube steps are 255/5 and 255/6: no channel is off by more than half a step.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 64; ++x) {
      // Half of 255/5 is 25.5 and half of 255/6 is 21.25, rounded up to the limits 26 and 22.
      const Rgb want = rainbow.at(x, y), got = back.frames[0].at(x, y);
      EXPECT_LE(std::abs(want.r - got.r), 26) << x << "," << y;
      EXPECT_LE(std::abs(want.g - got.g), 22) << x << "," << y;
      EXPECT_LE(std::abs(want.b - got.b), 26) << x << "," << y;
    }
}

TEST_F(GifTest, DurationsFollowTheRunningTotalAndLongFramesAreSplit) {
  Picture a = Picture::filled(4, 4, Rgb{0, 0, 0});
  Picture b = Picture::filled(4, 4, Rgb{255, 255, 255});
  sim::GifAnimation anim(4, 4);
  anim.addFrame(a, 14);       // 1.4 cs -> 1
  anim.addFrame(b, 14);       // total 2.8 cs -> 3, this frame 2
  anim.addFrame(a, 3);        // total 3.1 -> 3, yet a frame is never 0 cs
  anim.addFrame(b, 700'000);  // 70,000 cs is beyond the 16-bit delay field
  std::string err;
  ASSERT_TRUE(anim.write(path_, &err)) << err;
  const GifReadBack back = readGif(path_);
  // The total of 700,031 ms rounds to 70,003 cs. The first three frames used 1 + 2 + 1 = 4, which
  // leaves 69,999: one full 65,535 and a rest of 4,464.
  EXPECT_EQ(back.delays_cs, (std::vector<int>{1, 2, 1, 65535, 70003 - 4 - 65535}));
  ASSERT_EQ(back.frames.size(), 5u);
  // Both pieces of the split frame must show the same picture.
  EXPECT_EQ(back.frames[3], b);
  EXPECT_EQ(back.frames[4], b);
}

TEST_F(GifTest, RefusesWrongSizedFramesAndEmptyAnimations) {
  std::string err;
  sim::GifAnimation empty(8, 8);
  EXPECT_FALSE(empty.write(path_, &err));
  EXPECT_NE(err.find("no frames"), std::string::npos) << err;

  sim::GifAnimation anim(8, 8);
  anim.addFrame(Picture::filled(8, 8, Rgb{}), 10);
  // The wrong size is reported by write, which refuses the whole animation although the first
  // frame fits.
  anim.addFrame(Picture::filled(9, 8, Rgb{}), 10);
  EXPECT_FALSE(anim.write(path_, &err));
  EXPECT_NE(err.find("9x8"), std::string::npos) << err;
  EXPECT_FALSE(fileExists(path_));
  EXPECT_FALSE(fileExists(path_ + ".tmp"));
}

}  // namespace
