/*
 * Records frames in memory and encodes them as one GIF through giflib. addFrame() packs a picture,
 * or extends the last one when they are equal. write() scans the packed frames for a shared
 * palette, then unpacks them in order and hands the changed rectangles to GifWriter, with a
 * palette per frame when the shared one would overflow. Errors travel as false plus a message, and
 * the output goes to a temporary file that is renamed after a successful close.
 */
#include "sim/picture/gif.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>

#include "sim/picture/atomic_file.h"

namespace sim {

namespace {

constexpr int kMaxPaletteColours = 256;
constexpr long long kMaxDelayCs = 65535;  // the GIF delay field is 16 bits

// The fallback cube: levels per channel.
constexpr int kCubeR = 6, kCubeG = 7, kCubeB = 6;
static_assert(kCubeR * kCubeG * kCubeB <= kMaxPaletteColours, "colour cube must fit one GIF palette");

// Packs a colour as 0x00RRGGBB. The top byte stays zero, so the scans below can use ~0u as a value
// no colour has.
std::uint32_t key(Rgb c) { return (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b; }

Rgb pixel(const Picture& img, std::size_t i) { return Rgb{img.rgb[3 * i], img.rgb[3 * i + 1], img.rgb[3 * i + 2]}; }

std::size_t pixelCount(const Picture& img) {
  return static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height);
}

// Maps colours to palette indices: exact when the palette was built from the
// colours themselves, nearest cube entry otherwise.
class Palette {
 public:
  // Expects distinct colours, at most 256: a colour's position in the list becomes its index and
  // has to fit a byte.
  static Palette exact(const std::vector<Rgb>& colours) {
    Palette p;
    p.colours_ = colours;
    for (std::size_t i = 0; i < colours.size(); ++i) p.index_[key(colours[i])] = static_cast<std::uint8_t>(i);
    return p;
  }
  static Palette cube() {
    Palette p;
    p.cube_ = true;
    for (int r = 0; r < kCubeR; ++r)
      for (int g = 0; g < kCubeG; ++g)
        for (int b = 0; b < kCubeB; ++b)
          p.colours_.push_back(Rgb{level(r, kCubeR), level(g, kCubeG), level(b, kCubeB)});
    return p;
  }

  std::uint8_t indexOf(Rgb c) const {
    if (cube_) {
      // Mirrors the loop order in cube(), red outermost and blue innermost. White gives (5 * 7 +
      // 6) * 6 + 5 = 251, the last of the 252 entries.
      return static_cast<std::uint8_t>((nearest(c.r, kCubeR) * kCubeG + nearest(c.g, kCubeG)) * kCubeB +
                                       nearest(c.b, kCubeB));
    }
    const auto it = index_.find(key(c));
    return it == index_.end() ? std::uint8_t{0} : it->second;
  }

  // A giflib colour map, padded to the power of two the format requires.
  ColorMapObject* makeMap() const {
    // Five colours need 3 bits and so 8 entries, the last three left black; the cube's 252 entries
    // grow to 256.
    const int bits = std::max(1, GifBitSize(static_cast<int>(colours_.size())));
    std::vector<GifColorType> entries(static_cast<std::size_t>(1) << bits, GifColorType{0, 0, 0});
    for (std::size_t i = 0; i < colours_.size(); ++i) entries[i] = GifColorType{colours_[i].r, colours_[i].g, colours_[i].b};
    return GifMakeMapObject(static_cast<int>(entries.size()), entries.data());
  }

 private:
  static std::uint8_t level(int i, int levels) { return static_cast<std::uint8_t>(i * 255 / (levels - 1)); }
  // Rounds to the closest level: 100 on six levels gives (100 * 5 + 127) / 255 = 2, and level()
  // turns 2 back into 102.
  static int nearest(std::uint8_t v, int levels) { return (v * (levels - 1) + 127) / 255; }

  bool cube_ = false;
  std::vector<Rgb> colours_;
  std::unordered_map<std::uint32_t, std::uint8_t> index_;
};

// Distinct colours of the images in first-seen order, or nothing if more than
// the palette limit.
bool distinctColours(const std::vector<const Picture*>& images, std::vector<Rgb>* out) {
  std::unordered_map<std::uint32_t, bool> seen;
  out->clear();
  for (const Picture* img : images) {
    const std::size_t n = pixelCount(*img);
    std::uint32_t last = ~0u;  // neighbours mostly share a colour: one look-up per run
    for (std::size_t i = 0; i < n; ++i) {
      const Rgb c = pixel(*img, i);
      if (key(c) == last) continue;
      last = key(c);
      if (seen.emplace(key(c), true).second) {
        if (out->size() == kMaxPaletteColours) return false;
        out->push_back(c);
      }
    }
  }
  return true;
}

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

// Finds the bounding box of the differing pixels. Both pictures must have the same size, since
// prev is read with cur's dimensions; write() ensures it by unpacking frames that addFrame() has
// checked.
Rect changedRect(const Picture& prev, const Picture& cur) {
  int x0 = cur.width, y0 = cur.height, x1 = -1, y1 = -1;
  const std::size_t row = static_cast<std::size_t>(cur.width) * 3;
  for (int y = 0; y < cur.height; ++y) {
    const std::size_t at = static_cast<std::size_t>(y) * row;
    if (std::memcmp(prev.rgb.data() + at, cur.rgb.data() + at, row) == 0) continue;  // an unchanged row
    const std::uint8_t* a = prev.rgb.data() + at;
    const std::uint8_t* b = cur.rgb.data() + at;
    for (int x = 0; x < cur.width; ++x, a += 3, b += 3)
      if (a[0] != b[0] || a[1] != b[1] || a[2] != b[2]) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
      }
  }
  if (x1 < 0) return Rect{0, 0, 1, 1};  // unchanged: a one-pixel repaint carries the delay
  return Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// Wraps one giflib output handle. Calls must go open(), screen(), frame() for each image, then
// close(). After a failure the destructor still closes the handle, but it drops the closing error,
// so a successful run needs close().
class GifWriter {
 public:
  GifWriter(const std::string& path, std::string* error) : path_(path), error_(error) {}
  ~GifWriter() {
    if (gif_) {
      int code = 0;
      EGifCloseFile(gif_, &code);
    }
  }

  bool open(const std::string& tmp) {
    // Opened here rather than by giflib, which would create the file readable
    // by its owner only; a screenshot is meant to be looked at.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) {
      if (error_) *error_ = path_ + ": cannot create " + tmp + ": " + std::strerror(errno);
      return false;
    }
    int code = 0;
    gif_ = EGifOpenFileHandle(fd, &code);
    if (!gif_) {
      ::close(fd);
      return fail(code);
    }
    EGifSetGifVersion(gif_, true);
    return true;
  }

  bool screen(int w, int h, const ColorMapObject* global) {
    if (EGifPutScreenDesc(gif_, w, h, 8, 0, global) == GIF_ERROR) return fail(gif_->Error);
    // NETSCAPE2.0 application extension, loop count 0 = forever.
    static const GifByteType kApp[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    static const GifByteType kLoop[] = {1, 0, 0};
    if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(gif_, sizeof kApp, kApp) == GIF_ERROR ||
        EGifPutExtensionBlock(gif_, sizeof kLoop, kLoop) == GIF_ERROR || EGifPutExtensionTrailer(gif_) == GIF_ERROR)
      return fail(gif_->Error);
    return true;
  }

  bool frame(const Picture& img, Rect r, long long delay_cs, const Palette& palette, const ColorMapObject* local) {
    GraphicsControlBlock gcb{};
    // The picture stays on screen after its delay, which lets the next frame paint just its
    // changed rectangle over it.
    gcb.DisposalMode = DISPOSE_DO_NOT;
    gcb.UserInputFlag = false;
    gcb.DelayTime = static_cast<int>(delay_cs);
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType ext[4];
    const size_t len = EGifGCBToExtension(&gcb, ext);
    if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(len), ext) == GIF_ERROR)
      return fail(gif_->Error);
    if (EGifPutImageDesc(gif_, r.x, r.y, r.w, r.h, false, local) == GIF_ERROR) return fail(gif_->Error);
    std::vector<GifPixelType> line(static_cast<std::size_t>(r.w));
    Rgb last{};
    // Primes the one-colour cache, so a run of equal pixels costs one look-up. If this default
    // colour is not in an exact palette the index is 0, but then no pixel of the frame has that
    // colour either.
    std::uint8_t last_index = palette.indexOf(last);
    // The rectangle lies inside the picture (the whole one or the changed
    // part): its rows are read straight from the pixels.
    const bool inside = r.x >= 0 && r.y >= 0 && r.w >= 0 && r.h >= 0 && r.x + r.w <= img.width &&
                        r.y + r.h <= img.height && img.rgb.size() >= pixelCount(img) * 3;
    for (int y = r.y; y < r.y + r.h; ++y) {
      const std::uint8_t* row =
          inside ? img.rgb.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(img.width) +
                                     static_cast<std::size_t>(r.x)) * 3
                 : nullptr;
      for (int x = 0; x < r.w; ++x) {
        const Rgb c = inside ? Rgb{row[3 * x], row[3 * x + 1], row[3 * x + 2]} : img.at(r.x + x, y);
        if (!(c == last)) {
          last = c;
          last_index = palette.indexOf(c);
        }
        line[static_cast<std::size_t>(x)] = last_index;
      }
      if (EGifPutLine(gif_, line.data(), r.w) == GIF_ERROR) return fail(gif_->Error);
    }
    return true;
  }

  bool close() {
    int code = 0;
    GifFileType* g = gif_;
    // Cleared before the close so the destructor cannot close the same handle again, even when
    // this close fails.
    gif_ = nullptr;
    if (EGifCloseFile(g, &code) == GIF_ERROR) return fail(code);
    return true;
  }

 private:
  bool fail(int code) {
    if (error_) {
      const char* s = GifErrorString(code);
      *error_ = path_ + ": cannot write GIF: " + (s ? s : "unknown giflib error");
    }
    return false;
  }

  std::string path_;
  std::string* error_;
  GifFileType* gif_ = nullptr;
};

struct MapDeleter {
  void operator()(ColorMapObject* m) const { GifFreeMapObject(m); }
};

}  // namespace

GifAnimation::GifAnimation(int w, int h) : width_(w), height_(h) {}

// Stores each run's length minus one in a byte, so a run covers up to 256 pixels: 300 equal pixels
// become two entries, with count bytes 255 and 43.
GifAnimation::Frame GifAnimation::pack(const Picture& image) {
  Frame f;
  const std::size_t n = pixelCount(image);
  for (std::size_t i = 0; i < n;) {
    const Rgb c = pixel(image, i);
    std::size_t run = 1;
    while (run < 256 && i + run < n && pixel(image, i + run) == c) ++run;
    f.packed.push_back(static_cast<std::uint8_t>(run - 1));
    f.packed.push_back(c.r);
    f.packed.push_back(c.g);
    f.packed.push_back(c.b);
    i += run;
    // A run costs 4 bytes against 3 for a raw pixel. Three pixels of three colours reach 12 bytes
    // against 9 on the third run, so the raw copy is kept and runs stays false.
    if (f.packed.size() >= image.rgb.size()) {  // noise: raw is smaller
      f.packed = image.rgb;
      return f;
    }
  }
  f.runs = true;
  return f;
}

void GifAnimation::unpack(const Frame& frame, Picture* image) const {
  image->width = width_;
  image->height = height_;
  if (!frame.runs) {
    image->rgb = frame.packed;
    return;
  }
  // The size is summed first because the loop below writes through a bare pointer with no bounds
  // check. A count byte of 0 still means one pixel, hence the + 1.
  std::size_t total = 0;
  for (std::size_t i = 0; i + 3 < frame.packed.size(); i += 4) total += (std::size_t{frame.packed[i]} + 1) * 3;
  image->rgb.resize(total);
  std::uint8_t* out = image->rgb.data();
  for (std::size_t i = 0; i + 3 < frame.packed.size(); i += 4) {
    const std::uint8_t r = frame.packed[i + 1], g = frame.packed[i + 2], b = frame.packed[i + 3];
    for (unsigned k = 0; k <= frame.packed[i]; ++k) {
      *out++ = r;
      *out++ = g;
      *out++ = b;
    }
  }
}

void GifAnimation::addFrame(const Picture& frame, int duration_ms) {
  if (frame.width != width_ || frame.height != height_ || frame.rgb.size() != pixelCount(frame) * 3) {
    if (refused_.empty()) {
      refused_ = "frame " + std::to_string(frames_.size()) + " is " + std::to_string(frame.width) + "x" +
                 std::to_string(frame.height) + ", the animation is " + std::to_string(width_) + "x" +
                 std::to_string(height_);
    }
    return;
  }
  const long long ms = std::max(0, duration_ms);
  Frame packed = pack(frame);
  // Packing is deterministic, so equal packed data of the same kind means equal pictures.
  if (!frames_.empty() && frames_.back().runs == packed.runs && frames_.back().packed == packed.packed) {
    frames_.back().duration_ms += ms;
    return;
  }
  packed.duration_ms = ms;
  stored_bytes_ += packed.packed.size();
  frames_.push_back(std::move(packed));
}

bool GifAnimation::write(const std::string& path, std::string* error) {
  if (width_ <= 0 || height_ <= 0 || width_ > 65535 || height_ > 65535) {
    if (error) *error = path + ": a GIF must be 1 to 65535 pixels wide and high, not " + std::to_string(width_) + "x" +
                        std::to_string(height_);
    return false;
  }
  if (!refused_.empty()) {
    if (error) *error = path + ": " + refused_;
    return false;
  }
  if (frames_.empty()) {
    if (error) *error = path + ": no frames to write";
    return false;
  }

  // One frame unpacked at a time (and the one before it, for the changed
  // rectangle): writing costs no more memory than two pictures.
  std::vector<Rgb> colours;
  // Stays true while all frames together fit in 256 colours. One more clears it and ends both
  // loops with the list incomplete, which is why the cube takes its place.
  bool global = true;
  {
    std::unordered_map<std::uint32_t, bool> seen;
    Picture img;
    for (std::size_t i = 0; global && i < frames_.size(); ++i) {
      // A run-packed frame lists its colours in pixel order, one per run:
      // the same first-seen order without unpacking it.
      const Frame& f = frames_[i];
      std::vector<Rgb> order;
      if (f.runs) {
        for (std::size_t k = 0; k + 3 < f.packed.size(); k += 4) order.push_back(Rgb{f.packed[k + 1], f.packed[k + 2], f.packed[k + 3]});
      } else {
        unpack(f, &img);
        const std::size_t n = pixelCount(img);
        for (std::size_t p = 0; p < n; ++p) order.push_back(pixel(img, p));
      }
      std::uint32_t last = ~0u;
      for (const Rgb c : order) {
        if (key(c) == last) continue;
        last = key(c);
        if (seen.emplace(key(c), true).second) {
          if (colours.size() == kMaxPaletteColours) {
            global = false;
            break;
          }
          colours.push_back(c);
        }
      }
    }
  }
  const Palette global_palette = global ? Palette::exact(colours) : Palette::cube();
  std::unique_ptr<ColorMapObject, MapDeleter> global_map(global_palette.makeMap());

  const std::string tmp = temporaryPathFor(path);
  bool ok = false;
  {
    // The inner scope destroys the writer, and so closes the file, before the temporary is removed
    // or renamed.
    GifWriter w(path, error);
    ok = w.open(tmp) && w.screen(width_, height_, global_map.get());
    long long elapsed_ms = 0;
    long long written_cs = 0;
    Picture prev, cur;
    for (std::size_t i = 0; ok && i < frames_.size(); ++i) {
      const Frame& f = frames_[i];
      // The last picture becomes prev and its old buffer is reused for cur. On the first pass both
      // are empty, and prev is not read.
      std::swap(prev, cur);
      unpack(f, &cur);
      Palette local_palette = global_palette;
      std::unique_ptr<ColorMapObject, MapDeleter> local_map;
      if (!global) {
        // The colours list is scratch space here, as global_palette holds its own copy. A frame
        // with more than 256 colours keeps the cube, and local_map is built from whichever palette
        // was chosen, so indices and map agree.
        if (distinctColours({&cur}, &colours)) local_palette = Palette::exact(colours);
        local_map.reset(local_palette.makeMap());
      }
      elapsed_ms += f.duration_ms;
      // Rounds the end time, not the duration. Frames of 15 ms end at 15, 30 and 45 ms, giving 2,
      // 1 and 2 cs. Three frames of 4 ms get 1 cs each by the minimum, and a following 100 ms
      // frame gets 11 - 3 = 8 cs, which absorbs the excess.
      long long cs = std::max(1LL, (elapsed_ms + 5) / 10 - written_cs);
      written_cs += cs;
      Rect r = i == 0 ? Rect{0, 0, width_, height_} : changedRect(prev, cur);
      // Longer than one GIF delay: the rest is carried by one-pixel repaints.
      while (ok) {
        // A delay of 70000 cs goes out as 65535 and then 4465 on a one-pixel rectangle. cs starts
        // at 1 or more, so every part is positive and the loop ends at exactly 0.
        const long long part = std::min(cs, kMaxDelayCs);
        ok = w.frame(cur, r, part, local_palette, local_map.get());
        cs -= part;
        if (cs == 0) break;
        r = Rect{0, 0, 1, 1};
      }
    }
    // Closing writes the GIF trailer and can fail, so it has to succeed before the file is
    // renamed.
    if (ok) ok = w.close();
  }
  if (!ok) {
    std::remove(tmp.c_str());
    return false;
  }
  return commitTemporary(tmp, path, error);
}

}  // namespace sim
