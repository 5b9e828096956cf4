#include "sim/panel/ili9341_panel.h"

#include "sim/common/hex.h"

#include <iterator>
#include <cstdio>
#include <fstream>
#include <utility>

#include "hw/ili9341/commands.h"
#include "hw/ili9341/timing.h"
#include "sim/picture/atomic_file.h"

namespace sim {

namespace {

using namespace ili9341;

// DBI field of the pixel format (bits 2..0) on the serial interface.
constexpr std::uint8_t kDbiMask = kPixelFormatDbiMask;
constexpr std::uint8_t kDbi16Bit = kPixelFormatDbi16Bit;
constexpr std::uint8_t kDbi18Bit = kPixelFormatDbi18Bit;

// The data sheet's hold-offs (hw/ili9341/timing.h) in cycles.
constexpr Cycles kCommandHoldOff = kCommandHoldOffMs * kCyclesPerMs;
constexpr Cycles kSleepInHoldOff = kSleepInHoldOffMs * kCyclesPerMs;
constexpr Cycles kSleepTransition = kSleepTransitionMs * kCyclesPerMs;
constexpr Cycles kCyclesPerUs = kCpuHz / 1'000'000;
constexpr Cycles kResetPulseMin = kResetPulseMinUs * kCyclesPerUs;
constexpr Cycles kResetPulseReject = kResetPulseRejectUs * kCyclesPerUs;
// Eight bits at the serial write cycle: two bytes closer than this came
// faster than the data sheet's 100 ns a bit (a byte is taken at its end).
constexpr std::uint64_t kByteAtWriteCycleNs = 8 * kSerialWriteCycleMinNs;

// F6h (interface control), first parameter: the MADCTL bits a memory write
// XORs into its addressing (MY_EOR, MX_EOR, MV_EOR), BGR_EOR, and WEMODE
// (1: pixels past the window's end wrap to its start; 0: they are ignored).
// The data sheet names the bits (p.192); their positions here are this
// model's reading of its table: unverified.
constexpr std::uint8_t kIfctlMyEor = 0x80;
constexpr std::uint8_t kIfctlMxEor = 0x40;
constexpr std::uint8_t kIfctlMvEor = 0x20;
constexpr std::uint8_t kIfctlBgrEor = 0x08;
constexpr std::uint8_t kIfctlWeMode = 0x01;
constexpr std::uint8_t kIfctlDefault = kIfctlWeMode;

// parameter() stores these bytes at params_[0] to params_[3] and acts on index 3, so another count
// would break it.
static_assert(parameterCount(kColumnAddressSet) == 4 && parameterCount(kPageAddressSet) == 4,
              "address sets take start and end, two bytes each");

std::string ms(Cycles c) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f ms", static_cast<double>(c) / static_cast<double>(kCyclesPerMs));
  return buf;
}

std::string us(Cycles c) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f us", static_cast<double>(c) / static_cast<double>(kCyclesPerUs));
  return buf;
}

std::uint16_t swapRedBlue(std::uint16_t v) {
  return static_cast<std::uint16_t>(((v & 0x001Fu) << 11) | (v & 0x07E0u) | ((v >> 11) & 0x001Fu));
}

}  // namespace

std::optional<Ili9341Panel::Cell> Ili9341Panel::mapLogical(std::uint8_t madctl, std::uint32_t c, std::uint32_t p) const {
  const std::optional<PanelGeometry::Cell> cell = geometry_.map(madctl, c, p);
  if (!cell) return std::nullopt;
  return Cell{cell->col, cell->row};
}

std::uint16_t Ili9341Panel::powerOnValue(int col, int row, int columns) {
  // A fixed hash of the cell's address: noise to the eye, the same on every run.
  std::uint32_t x = static_cast<std::uint32_t>(row * columns + col) * 0x9E37'79B1u + 0x7F4A'7C15u;
  x ^= x >> 15;
  x *= 0x2C1B'3C6Du;
  x ^= x >> 12;
  x *= 0x297A'2D39u;
  x ^= x >> 15;
  return static_cast<std::uint16_t>(x);
}

Ili9341Panel::Ili9341Panel(const PanelGeometry& geometry)
    : geometry_(geometry), gram_(static_cast<std::size_t>(geometry.cells())) {
  const int cols = geometry_.columns;
  for (int row = 0; row < geometry_.rows; ++row)
    for (int col = 0; col < cols; ++col)
      gram_[static_cast<std::size_t>(row) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(col)] =
          powerOnValue(col, row, cols);
  loadDefaults(true);
}

void Ili9341Panel::loadDefaults(bool hardware) {
  // A hardware reset (and power-on) loads MADCTL 00h and pixel format 66h; a
  // software reset keeps both ("No change", p.95, 128, 96, 134; the reset
  // table on p.228 gives 06h for the pixel format, against the two command
  // pages: the command pages are followed). The window's end follows the
  // MV bit it keeps: 013Fh columns and 00EFh pages when MV is set.
  if (hardware) {
    madctl_ = 0;
    pixel_format_ = kPowerOnPixelFormat;
  }
  window_ = Window{0, static_cast<std::uint16_t>(geometry_.logicalColumns(madctl_) - 1), 0,
                   static_cast<std::uint16_t>(geometry_.logicalPages(madctl_) - 1)};
  sleeping_ = true;
  display_on_ = false;
  inverted_ = false;
  interface_control_ = kIfctlDefault;
  writing_ = false;
  write_ended_ = false;
  window_changed_ = false;
  ptr_c_ = 0;
  ptr_p_ = 0;
  pixel_byte_count_ = 0;
  param_index_ = 0;
  sleep_out_at_.reset();
  holdoff_at_.reset();
  scroll_ = Scroll{};
  scroll_.lines = geometry_.rows;
  ++generation_;
}

void Ili9341Panel::note(Cycles t, const std::string& text) {
  ++note_count_;
  if (notes_.size() < kMaxNotes) notes_.push_back(ms(t) + ": " + text);
}

void Ili9341Panel::onEvent(const LinkEvent& e) {
  switch (e.kind) {
    case LinkEvent::Kind::Line:
      if (e.line == Line::RES) {
        if (!e.level) {
          if (res_high_) {
            ++generation_;
            res_low_at_ = e.time;
          }
          res_high_ = false;
          in_reset_ = true;
        } else if (!res_high_) {
          res_high_ = true;
          resReleased(e.time);
        }
      } else if (e.line == Line::LED) {
        if (backlight_ != e.level) ++generation_;
        backlight_ = e.level;
      }
      // D/C and CS levels travel with each byte.
      break;
    case LinkEvent::Kind::Byte:
      if (e.cs) {
        ++counters_.bytes_deselected;
        break;
      }
      if (in_reset_) {
        ++counters_.bytes_in_reset;
        if (!e.dc) note(e.time, "command " + hex2(e.byte) + " while RES is low: ignored");
        break;
      }
      ++counters_.bytes;
      byteSpacing(e.time);
      if (e.dc) {
        data(e.time, e.byte);
      } else {
        command(e.time, e.byte);
      }
      break;
    case LinkEvent::Kind::SpiStart:
    case LinkEvent::Kind::Delay:
      break;
  }
}

// RES rising. The low time since power-on is the power-on reset (the
// controller resets itself at power-on); a later pulse must last 10 us to
// reset it for sure, and one under 5 us is rejected as noise (p.230).
void Ili9341Panel::resReleased(Cycles t) {
  if (res_low_at_) {
    const Cycles pulse = t - *res_low_at_;
    res_low_at_.reset();
    if (pulse < kResetPulseReject) {
      note(t, "reset pulse of " + us(pulse) + " on RES: shorter than " + std::to_string(kResetPulseRejectUs) +
                  " us, the controller rejects it and keeps running");
      in_reset_ = false;
      ++generation_;
      return;
    }
    if (pulse < kResetPulseMin) {
      note(t, "reset pulse of " + us(pulse) + " on RES: the controller needs " + std::to_string(kResetPulseMinUs) +
                  " us to reset (between 5 and 10 us it may not); taken as a reset");
    }
  }
  hardwareReset(t);
}

void Ili9341Panel::hardwareReset(Cycles t) {
  ++counters_.hardware_resets;
  in_reset_ = false;
  have_command_ = false;
  loadDefaults(true);
  reset_at_ = t;
  sleep_out_blocked_at_ = t;
  sleep_out_blocked_by_ = "hardware reset";
}

void Ili9341Panel::command(Cycles t, std::uint8_t cmd) {
  ++counters_.commands;
  if (reset_at_ && t - *reset_at_ < kCommandHoldOff) {
    note(t, "command " + hex2(cmd) + " " + ms(t - *reset_at_) +
                " after reset; the controller needs 5 ms to load its defaults");
    reset_at_.reset();
  }
  if (holdoff_at_ && t - *holdoff_at_ < kCommandHoldOff) {
    note(t, "command " + hex2(cmd) + " " + ms(t - *holdoff_at_) + " after " + holdoff_by_ + "; needs 5 ms");
    holdoff_at_.reset();
  }

  have_command_ = true;
  cmd_ = cmd;
  param_index_ = 0;
  writing_ = false;
  pixel_byte_count_ = 0;

  switch (cmd) {
    case kNop:
      break;
    case kSoftwareReset: {
      ++counters_.software_resets;
      const bool was_awake = !sleeping_;
      loadDefaults(false);
      reset_at_ = t;
      if (was_awake) {
        sleep_out_blocked_at_ = t;
        sleep_out_blocked_by_ = "software reset given while out of sleep";
      }
      break;
    }
    case kSleepIn:
      if (sleep_out_at_ && t - *sleep_out_at_ < kSleepTransition)
        note(t, "sleep in " + ms(t - *sleep_out_at_) + " after sleep out; needs 120 ms");
      if (!sleeping_) {
        sleeping_ = true;
        ++generation_;
        sleep_out_blocked_at_ = t;
        sleep_out_blocked_by_ = "sleep in";
        static_assert(kSleepInHoldOff == kCommandHoldOff, "one hold-off rule serves sleep in and sleep out");
        holdoff_at_ = t;
        holdoff_by_ = "sleep in";
      }
      sleep_out_at_.reset();
      break;
    case kSleepOut:
      if (sleep_out_blocked_at_ && t - *sleep_out_blocked_at_ < kSleepTransition) {
        note(t, "sleep out " + ms(t - *sleep_out_blocked_at_) + " after " + sleep_out_blocked_by_ + "; needs 120 ms");
      }
      sleep_out_blocked_at_.reset();
      if (sleeping_) {
        sleeping_ = false;
        ++generation_;
        sleep_out_at_ = t;
        holdoff_at_ = t;
        holdoff_by_ = "sleep out";
      }
      break;
    case kNormalDisplayModeOn:
    case kPartialModeOn:
      // Either leaves the vertical scrolling mode.
      if (scroll_.on) ++generation_;
      scroll_.on = false;
      break;
    case kDisplayInversionOff:
    case kDisplayInversionOn:
      if (inverted_ != (cmd == kDisplayInversionOn)) ++generation_;
      inverted_ = cmd == kDisplayInversionOn;
      break;
    case kDisplayOff:
    case kDisplayOn:
      if (display_on_ != (cmd == kDisplayOn)) ++generation_;
      display_on_ = cmd == kDisplayOn;
      break;
    case kMemoryWriteContinue:
      // Not available in sleep in (p.136): refused, its data ignored.
      if (sleeping_) {
        note(t, "RAMWRC (3C) in sleep in: not available, its pixel data is ignored");
        break;
      }
      // After a window or MADCTL change the pointer no longer belongs to the
      // window: the controller then writes to undefined addresses (p.135).
      // Modelled as going on from the old pointer.
      if (window_changed_) {
        note(t, "RAMWRC (3C) after CASET, PASET or MADCTL without a RAMWR: the controller writes to undefined "
                "addresses");
        window_changed_ = false;
      }
      ++counters_.memory_writes;
      writing_ = true;
      format_noted_ = false;
      noteBackwardWindow(t);
      break;
    case kMemoryWrite:
      ptr_c_ = window_.start_column;
      ptr_p_ = window_.start_page;
      window_changed_ = false;
      write_ended_ = false;
      ++counters_.memory_writes;
      writing_ = true;
      format_noted_ = false;
      noteBackwardWindow(t);
      break;
    default:
      break;
  }
}

void Ili9341Panel::noteBackwardWindow(Cycles t) {
  if (window_.start_column > window_.end_column || window_.start_page > window_.end_page) {
    note(t, "memory write into a window with start > end (columns " + std::to_string(window_.start_column) + ".." +
                std::to_string(window_.end_column) + ", pages " + std::to_string(window_.start_page) + ".." +
                std::to_string(window_.end_page) + "): undefined on the controller, nothing written");
  }
}

// The link's bit time against the serial write cycle, from the bytes' times:
// two taken bytes closer than eight write cycles were clocked faster than the
// data sheet's 100 ns a bit. Noted once (the SPI master's 12 Mbit/s are
// 83 ns a bit, a byte 667 ns).
void Ili9341Panel::byteSpacing(Cycles t) {
  if (last_byte_at_ && !fast_link_noted_) {
    const Cycles gap = t - *last_byte_at_;
    if (toNanoseconds(gap) < kByteAtWriteCycleNs) {
      fast_link_noted_ = true;
      note(t, "bytes " + std::to_string(toNanoseconds(gap)) + " ns apart (" + std::to_string(toNanoseconds(gap) / 8) +
                  " ns a bit): faster than the data sheet's serial write cycle of " +
                  std::to_string(kSerialWriteCycleMinNs) + " ns a bit (many panels take it; noted once)");
    }
  }
  last_byte_at_ = t;
}

void Ili9341Panel::data(Cycles t, std::uint8_t b) {
  if (!have_command_) {
    note(t, "data byte " + hex2(b) + " with no command since reset");
    return;
  }
  if (!writing_ && cmd_ == kMemoryWriteContinue) {
    ++counters_.pixel_bytes_ignored;  // a refused RAMWRC
    return;
  }
  if (writing_) {
    const std::uint8_t dbi = pixel_format_ & kDbiMask;
    if (dbi != kDbi16Bit && dbi != kDbi18Bit) {
      ++counters_.pixel_bytes_ignored;
      if (!format_noted_) {
        note(t, "pixel data with pixel format " + hex2(pixel_format_) + " (neither 16 nor 18 bit): ignored");
        format_noted_ = true;
      }
      return;
    }
    pixelByte(b);
    return;
  }
  parameter(t, b);
}

void Ili9341Panel::parameter(Cycles t, std::uint8_t b) {
  ++counters_.parameters;
  const unsigned idx = param_index_++;
  const int known = parameterCount(cmd_);
  if (known >= 0 && idx >= static_cast<unsigned>(known)) {
    ++counters_.surplus_parameters;
    if (idx == static_cast<unsigned>(known))
      note(t, "command " + hex2(cmd_) + " takes " + std::to_string(known) + " parameter(s); extra data " + hex2(b) +
                  " ignored");
    return;
  }
  switch (cmd_) {
    case kColumnAddressSet:
    case kPageAddressSet:
      params_[idx] = b;
      if (idx == 3) {
        const auto start = static_cast<std::uint16_t>((params_[0] << 8) | params_[1]);
        const auto end = static_cast<std::uint16_t>((params_[2] << 8) | params_[3]);
        if (cmd_ == kColumnAddressSet) {
          window_.start_column = start;
          window_.end_column = end;
        } else {
          window_.start_page = start;
          window_.end_page = end;
        }
        window_changed_ = true;
      }
      break;
    case kVerticalScrollingDefinition:
      params_[idx] = b;
      if (idx == 5) {
        const int tfa = (params_[0] << 8) | params_[1];
        const int vsa = (params_[2] << 8) | params_[3];
        const int bfa = (params_[4] << 8) | params_[5];
        if (tfa + vsa + bfa != geometry_.rows) {
          note(t, "vertical scrolling definition " + std::to_string(tfa) + " + " + std::to_string(vsa) + " + " +
                      std::to_string(bfa) + " does not add up to the " + std::to_string(geometry_.rows) + " lines: ignored");
        } else {
          scroll_.top = tfa;
          scroll_.lines = vsa;
          if (scroll_.on) ++generation_;
        }
      }
      break;
    case kVerticalScrollingStartAddress:
      params_[idx] = b;
      if (idx == 1) {
        const int vsp = (params_[0] << 8) | params_[1];
        if (vsp < scroll_.top || vsp >= scroll_.top + scroll_.lines) {
          note(t, "vertical scrolling start " + std::to_string(vsp) + " outside the scrolling area (lines " +
                      std::to_string(scroll_.top) + ".." + std::to_string(scroll_.top + scroll_.lines - 1) +
                      "): undefined on the controller, taken modulo the area");
        }
        scroll_.start = vsp;
        scroll_.on = true;
        ++generation_;
      }
      break;
    case kMemoryAccessControl:
      if (madctl_ != b) ++generation_;
      madctl_ = b;
      window_changed_ = true;
      break;
    case kInterfaceControl:
      if (idx == 0) {
        if ((interface_control_ ^ b) & kIfctlBgrEor) ++generation_;
        interface_control_ = b;
      }
      break;
    case kPixelFormatSet:
      pixel_format_ = b;
      break;
    default:
      break;
  }
}

void Ili9341Panel::pixelByte(std::uint8_t b) {
  // The count returns to zero at each full pixel, and command() clears it too, so the format
  // cannot change with bytes of a pixel pending.
  pixel_bytes_[pixel_byte_count_++] = b;
  if ((pixel_format_ & kDbiMask) == kDbi16Bit) {
    if (pixel_byte_count_ < 2) return;
    pixel_byte_count_ = 0;
    storePixel(static_cast<std::uint16_t>((pixel_bytes_[0] << 8) | pixel_bytes_[1]));
    return;
  }
  if (pixel_byte_count_ < 3) return;
  pixel_byte_count_ = 0;
  // 18 bit: six significant bits in 7..2 of each byte; the model keeps RGB565.
  const unsigned r6 = pixel_bytes_[0] >> 2u, g6 = pixel_bytes_[1] >> 2u, b6 = pixel_bytes_[2] >> 2u;
  // The lowest bit of red and blue is dropped, green keeps all six: FC 80 04 gives 63, 32, 1 and
  // is stored as 0xFC00.
  storePixel(static_cast<std::uint16_t>(((r6 >> 1) << 11) | (g6 << 5) | (b6 >> 1)));
}

void Ili9341Panel::storePixel(std::uint16_t rgb565) {
  const Window& w = window_;
  if (w.start_column > w.end_column || w.start_page > w.end_page || write_ended_) {
    ++counters_.pixels_dropped;
    return;
  }
  // F6h's EOR bits turn the write's addressing against MADCTL's.
  const auto write_madctl = static_cast<std::uint8_t>(madctl_ ^ (interface_control_ & (kIfctlMyEor | kIfctlMxEor |
                                                                                        kIfctlMvEor)));
  if (const auto cell = mapLogical(write_madctl, ptr_c_, ptr_p_)) {
    std::uint16_t& slot = gram_[static_cast<std::size_t>(cell->row) * static_cast<std::size_t>(geometry_.columns) +
                                static_cast<std::size_t>(cell->col)];
    if (slot != rgb565) ++generation_;
    slot = rgb565;
    ++counters_.pixels_written;
  } else {
    ++counters_.pixels_dropped;
  }
  // Column first, then page; the window's last cell wraps to its first. The
  // >= keeps a pointer left outside a since-changed window (0x3C) bounded.
  // With WEMODE 0 the write ends at the window's last cell: the pixels
  // after it are ignored until the next RAMWR.
  if (ptr_c_ >= w.end_column) {
    ptr_c_ = w.start_column;
    if (ptr_p_ >= w.end_page) {
      ptr_p_ = w.start_page;
      if ((interface_control_ & kIfctlWeMode) == 0) write_ended_ = true;
    } else {
      ++ptr_p_;
    }
  } else {
    ++ptr_c_;
  }
}

int Ili9341Panel::shownRow(int line) const {
  const Scroll& s = scroll_;
  if (!s.on || s.lines <= 0 || line < s.top || line >= s.top + s.lines) return line;
  const int offset = ((s.start - s.top) % s.lines + s.lines) % s.lines;
  return s.top + (line - s.top + offset) % s.lines;
}

std::uint16_t Ili9341Panel::gram(int col, int row) const {
  if (col < 0 || row < 0 || col >= geometry_.columns || row >= geometry_.rows) return 0;
  return gram_[static_cast<std::size_t>(row) * static_cast<std::size_t>(geometry_.columns) + static_cast<std::size_t>(col)];
}

Picture Ili9341Panel::glass(std::uint8_t view_madctl) const {
  // The four ways to hold the module: MV picks portrait or landscape, MY
  // which way up; MX follows from them (0x48, 0x88, 0x28, 0xE8).
  const bool mv = (view_madctl & kMV) != 0;
  const bool my = (view_madctl & kMY) != 0;
  const auto view = static_cast<std::uint8_t>((view_madctl & (kMV | kMY)) | (mv == my ? kMX : 0));
  const int w = mv ? geometry_.rows : geometry_.columns;
  const int h = mv ? geometry_.columns : geometry_.rows;
  if (!backlight_) return Picture::filled(w, h, Rgb{0, 0, 0});
  if (in_reset_ || sleeping_ || !display_on_) return Picture::filled(w, h, Rgb{255, 255, 255});
  const bool bgr = ((madctl_ ^ (interface_control_ & kIfctlBgrEor)) & kBGR) != 0;
  Picture img = Picture::filled(w, h, Rgb{});
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const auto cell = mapLogical(view, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
      std::uint16_t v = gram(cell->col, shownRow(cell->row));
      if (inverted_) v = static_cast<std::uint16_t>(~v);  // INVON inverts every bit to the glass
      img.set(x, y, rgb565ToRgb(bgr ? v : swapRedBlue(v)));
    }
  }
  return img;
}

Picture Ili9341Panel::rawGram() const {
  Picture img = Picture::filled(geometry_.columns, geometry_.rows, Rgb{});
  for (int row = 0; row < geometry_.rows; ++row)
    for (int col = 0; col < geometry_.columns; ++col) img.set(col, row, rgb565ToRgb(gram(col, row)));
  return img;
}

// Writes the cells row by row, two bytes each with the low byte first: 0xF800 becomes 00 F8.
bool Ili9341Panel::writeRawGram(const std::string& path, std::string* error) const {
  const std::string tmp = temporaryPathFor(path);
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) {
      if (error) *error = path + ": cannot create " + tmp;
      return false;
    }
    std::vector<char> bytes;
    bytes.reserve(gram_.size() * 2);
    for (const std::uint16_t v : gram_) {
      bytes.push_back(static_cast<char>(v & 0xFFu));
      bytes.push_back(static_cast<char>(v >> 8));
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes what is still buffered, so the stream is tested after it and a late failure
    // still stops the commit.
    out.close();
    if (!out) {
      std::remove(tmp.c_str());
      if (error) *error = path + ": cannot write " + tmp;
      return false;
    }
  }
  return commitTemporary(tmp, path, error);
}

}  // namespace sim
