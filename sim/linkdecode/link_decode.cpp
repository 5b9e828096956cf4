/*
 * Turns a byte trace into a list of readable items by replaying the bytes against a small copy of
 * the controller's registers. Decoder::add takes each row in time order: a command byte closes the
 * open item and starts another, and a data byte goes to the open item as a parameter or pixel
 * byte. Problems and the readable text are settled when an item closes, because only then is its
 * length known. The register copy outlives the items, so a window or pixel format set by one
 * command shapes the memory writes after it. finish() closes the last item and hands the result
 * over, and writeText and writeJson only format it.
 */
#include "sim/linkdecode/link_decode.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ostream>

#include "sim/common/hex.h"
#include "sim/common/json_string.h"
#include "sim/panel/panel_geometry.h"

namespace sim::linkdecode {

// Command codes, MADCTL bits and pixel formats as hw/ili9341 names them.
using namespace ili9341;

namespace {

// The frame memory and how MADCTL maps onto it.

// Runs shown in a memory write's line; the JSON keeps them all.
constexpr std::size_t kRunsInText = 4;

// Built at compile time from the command table. Codes absent from the table keep a null pointer,
// which is how the rest of the decoder recognises an unknown command.
constexpr std::array<const CommandInfo*, 256> buildIndex() {
  std::array<const CommandInfo*, 256> index{};
  for (const CommandInfo& c : kCommands) index[c.code] = &c;
  return index;
}
constexpr std::array<const CommandInfo*, 256> kIndex = buildIndex();

std::string bytesText(const std::vector<std::uint8_t>& v) {
  std::string s;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) s += ' ';
    s += hexDigits(v[i], 2);
  }
  return s;
}

// Takes nanoseconds and rounds to the microsecond: 12,345,678 ns becomes "12.346 ms". The largest
// 64-bit value needs 21 characters, so the buffer cannot cut it short.
std::string msText(std::uint64_t ns) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f ms", static_cast<double>(ns) / 1e6);
  return buf;
}

// Gives the set bits by name, then the orientation they produce and the logical size. For 0x48 the
// bits read "MX BGR"; MV is clear and MX is set without MY, so the shape is "portrait".
std::string madctlText(std::uint8_t m, const PanelGeometry& panel) {
  std::string bits;
  const std::pair<std::uint8_t, const char*> names[] = {{kMadctlMY, "MY"}, {kMadctlMX, "MX"}, {kMadctlMV, "MV"},
                                                        {kMadctlML, "ML"}, {kMadctlBGR, "BGR"}, {kMadctlMH, "MH"}};
  for (const auto& [bit, name] : names) {
    if (m & bit) bits += std::string(bits.empty() ? "" : " ") + name;
  }
  if (bits.empty()) bits = "no bits";
  // The module shows MX alone upright in portrait (0x48), so MX is the
  // unmirrored column order without MV and the mirrored one with it.
  const bool mv = m & kMadctlMV, mx = m & kMadctlMX, my = m & kMadctlMY;
  // The size comes from the panel geometry for this same value, so it agrees with the limits
  // closeCurrent() checks windows against.
  const std::string size =
      std::to_string(panel.logicalColumns(m)) + "x" + std::to_string(panel.logicalPages(m));
  std::string shape;
  if (!mv) {
    shape = mx && !my    ? "portrait, "
            : !mx && my  ? "portrait upside down, "
            : !mx && !my ? "portrait mirrored left to right, "
                         : "portrait mirrored top to bottom, ";
  } else {
    shape = !mx && !my  ? "landscape, "
            : mx && my  ? "landscape upside down, "
            : mx && !my ? "landscape mirrored top to bottom, "
                        : "landscape mirrored left to right, ";
  }
  shape += size;
  return hex2(m) + ": " + bits + "; " + shape + ((m & kMadctlBGR) ? "" : "; red and blue exchanged (RGB order)");
}

// Only the masked field decides the wording, and the same two values make pixelByte() accept data.
// A format called reserved here is therefore one whose pixel bytes are not decoded.
std::string pixelFormatText(std::uint8_t f) {
  const std::uint8_t dbi = f & kPixelFormatDbiMask;
  std::string s = hex2(f) + ": ";
  if (dbi == kPixelFormatDbi16Bit) return s + "16 bits per pixel (RGB565, 2 bytes)";
  if (dbi == kPixelFormatDbi18Bit) return s + "18 bits per pixel (RGB666, 3 bytes)";
  return s + "serial-interface format " + std::to_string(dbi) + " is reserved: pixel data would be ignored";
}

// Shortens long writes: with 6 runs the first four are listed, followed by "... (6 runs)". A
// single run needs no count, since the caller has already printed the number of pixels.
std::string colourRunsText(const std::vector<ColourRun>& runs) {
  if (runs.empty()) return "";
  if (runs.size() == 1) return "all " + hex4(runs[0].colour);
  std::string s;
  for (std::size_t i = 0; i < runs.size() && i < kRunsInText; ++i) {
    if (i) s += ", ";
    s += hex4(runs[i].colour) + " x" + grouped(runs[i].count);
  }
  if (runs.size() > kRunsInText) s += ", ... (" + grouped(runs.size()) + " runs)";
  return s;
}

}  // namespace

// An 8-bit code cannot index past the 256 entries, so no range check is needed.
const CommandInfo* commandInfo(std::uint8_t code) { return kIndex[code]; }

std::string grouped(std::uint64_t v) {
  std::string digits = std::to_string(v);
  std::string s;
  const std::size_t n = digits.size();
  for (std::size_t i = 0; i < n; ++i) {
    // A comma goes in wherever a multiple of three digits remains: for 76800, n is 5 and the comma
    // falls before i = 2. Without the test on i, 123456 would begin with a comma.
    if (i && (n - i) % 3 == 0) s += ',';
    s += digits[i];
  }
  return s;
}

// The starting window is computed from panel_, so the registers are set in the body, after the
// members have been initialised.
Decoder::Decoder(std::size_t max_items, const PanelGeometry& panel) : max_items_(max_items), panel_(panel) {
  resetRegisters(true);
}

// Asked only when a new item is about to be appended. The first refusal closes the open item, so
// that its text and problems are complete, and ends storing for good. Because of that side effect,
// callers must not use it as a plain query.
bool Decoder::room() {
  if (!storing_) return false;
  if (out_.items.size() < max_items_) return true;
  closeCurrent();
  storing_ = false;
  out_.truncated = true;
  return false;
}

// Power-on and a hardware reset load MADCTL 00h and pixel format 66h; a
// software reset keeps both, and the window's end follows the kept MV bit
// (the controller's data sheet).
void Decoder::resetRegisters(bool hardware) {
  if (hardware) {
    madctl_ = 0;
    pixel_format_ = kPixelFormatPowerOn;
  }
  // Either kind of reset puts the controller to sleep with the display off, so later items report
  // showing as false until both sleep out and display on have been seen.
  sleeping_ = true;
  display_on_ = false;
  // Window ends are inclusive, hence the minus one: 240 columns end at 239. This must follow the
  // madctl_ assignment above, since the logical size depends on it.
  window_ = Window{0, static_cast<std::uint16_t>(panel_.logicalColumns(madctl_) - 1), 0,
                   static_cast<std::uint16_t>(panel_.logicalPages(madctl_) - 1)};
  ptr_c_ = 0;
  ptr_p_ = 0;
}

void Decoder::add(const TraceRow& row) {
  const std::uint64_t start = row.startNs();
  // The gap is measured from the last bit of the previous byte to the first bit of this one, and
  // exactly 10 ms counts. have_byte_ keeps the idle time before the first byte from being listed
  // as a pause.
  const bool gap = have_byte_ && start >= last_ns_ + kPauseMinNs;
  if (gap) ++out_.pauses;
  // The pause was counted above, whether or not it can be stored. storing_ and the gap are tested
  // first so that room() is reached only when an item is really wanted.
  if (gap && storing_ && room()) {
    Item pause;
    pause.kind = Item::Kind::Pause;
    pause.start_ns = last_ns_;
    pause.end_ns = start;
    pause.first_row = row_index_;
    pause.text = "pause " + msText(start - last_ns_);
    pause.madctl_after = madctl_;
    pause.showing = !sleeping_ && display_on_;
    out_.items.push_back(std::move(pause));
    // A pause inside a command keeps the command open, listed before it.
  }
  have_byte_ = true;
  last_ns_ = row.time_ns;
  ++out_.bytes;
  out_.end_ns = row.time_ns;
  // Only a row that needs a new item asks for room. Data for an item already open is still taken
  // when the list is full, so the last stored command keeps its parameters and pixels. Once
  // storing has stopped, registers are no longer followed either.
  if (!storing_ || (row.dc == 0 && !room()) || (row.dc != 0 && !open_ && !room())) {
    // Commands are counted here because startCommand(), which counts the stored ones, is not
    // reached on this path.
    out_.commands += row.dc == 0;
    ++row_index_;
    return;
  }

  if (row.dc == 0) {
    // Closing comes first because startCommand() may change the registers at once, and the old
    // item must record them as it left them.
    closeCurrent();
    startCommand(row);
  } else {
    // With storing still on, no item is open only before the first command, so stray data bytes
    // collect in one item at the start of the trace.
    if (!open_) {
      Item data;
      data.kind = Item::Kind::Data;
      data.start_ns = start;
      data.first_row = row_index_;
      out_.items.push_back(std::move(data));
      // An index is kept rather than a reference, since appending a pause or command may move the
      // vector's contents.
      current_ = out_.items.size() - 1;
      open_ = true;
    }
    Item& it = current();
    it.end_ns = row.time_ns;
    it.rows = row_index_ + 1 - it.first_row;
    if (it.kind == Item::Kind::Data) {
      it.params.push_back(row.byte);
    } else if (it.isMemoryWrite()) {
      // Accepted pixel bytes are folded into colour runs and not kept in params, so a plain
      // full-screen fill costs one run instead of every byte.
      pixelByte(row.byte);
    } else {
      parameter(row.byte);
    }
  }
  ++row_index_;
}

void Decoder::startCommand(const TraceRow& row) {
  Item it;
  it.kind = Item::Kind::Command;
  it.start_ns = row.startNs();
  it.end_ns = row.time_ns;
  it.first_row = row_index_;
  it.rows = 1;
  it.code = row.byte;
  it.info = commandInfo(row.byte);
  ++out_.commands;
  if (!it.info) it.problems.push_back("unknown command " + hex2(row.byte) + ": the controller ignores it");
  if (it.info && it.info->use == DataUse::Read)
    it.problems.push_back("read command on a write-only link: its answer is never seen");

  // These commands act on the command byte itself, without waiting for data. The others change
  // registers in parameter() as their bytes arrive.
  switch (row.byte) {
    case kSoftwareReset:
      resetRegisters(false);
      break;
    case kSleepIn: sleeping_ = true; break;
    case kSleepOut: sleeping_ = false; break;
    case kDisplayOff: display_on_ = false; break;
    case kDisplayOn: display_on_ = true; break;
    default: break;
  }
  if (it.info && it.info->use == DataUse::Pixels) {
    ++out_.memory_writes;
    // A memory write starts again at the window's first corner. The continue command leaves the
    // pointer where the previous write stopped, so a picture can be split over several commands.
    if (row.byte == kMemoryWrite) {
      ptr_c_ = window_.x0;
      ptr_p_ = window_.y0;
    }
    // The window, orientation and start position are copied into the item, because later commands
    // change the registers while the output must still show what applied to this write.
    it.window = window_;
    it.madctl = madctl_;
    it.start_column = ptr_c_;
    it.start_page = ptr_p_;
    pixel_byte_count_ = 0;
    const std::uint8_t dbi = pixel_format_ & kPixelFormatDbiMask;
    // RAMWRC is not available in sleep in (RAMWR is): its data is ignored,
    // as the panel model ignores it.
    refused_ = row.byte == kMemoryWriteContinue && sleeping_;
    // Decided once for the whole write. The format cannot change while the write is open, since
    // only another command could set it.
    format_usable_ = !refused_ && (dbi == kPixelFormatDbi16Bit || dbi == kPixelFormatDbi18Bit);
  }
  out_.items.push_back(std::move(it));
  current_ = out_.items.size() - 1;
  open_ = true;
}

void Decoder::parameter(std::uint8_t b) {
  Item& it = current();
  // Every byte is kept, even one with no effect, so that closeCurrent() can report missing or
  // extra ones. The returns below only keep surplus bytes, and data after a read, away from the
  // registers.
  it.params.push_back(b);
  const std::size_t idx = it.params.size() - 1;
  if (!it.info) return;
  if (it.info->use == DataUse::Parameters && idx >= static_cast<std::size_t>(it.info->parameters)) return;
  if (it.info->use == DataUse::Read) return;
  switch (it.code) {
    case kColumnAddressSet:
    case kPageAddressSet:
      // The range takes effect with its fourth byte.
      if (idx == 3) {
        // High byte first: 00 28 01 17 gives 40..279. A command cut off before the fourth byte
        // leaves the old range in force.
        const auto s = static_cast<std::uint16_t>((it.params[0] << 8) | it.params[1]);
        const auto e = static_cast<std::uint16_t>((it.params[2] << 8) | it.params[3]);
        if (it.code == kColumnAddressSet) {
          window_.x0 = s;
          window_.x1 = e;
        } else {
          window_.y0 = s;
          window_.y1 = e;
        }
      }
      break;
    case kMemoryAccessControl: madctl_ = b; break;
    case kPixelFormatSet: pixel_format_ = b; break;
    default: break;
  }
}

void Decoder::pixelByte(std::uint8_t b) {
  // Bytes that cannot become pixels go to params, where closeCurrent() counts them for its problem
  // line.
  if (!format_usable_) {
    current().params.push_back(b);
    return;
  }
  // The count returns to 0 after each complete pixel, so it is at most 2 on entry and the
  // three-byte buffer is never overrun. A pixel may be split by a pause, as the bytes wait here.
  pixel_bytes_[pixel_byte_count_++] = b;
  if ((pixel_format_ & kPixelFormatDbiMask) == kPixelFormatDbi16Bit) {
    if (pixel_byte_count_ < 2) return;
    pixel_byte_count_ = 0;
    storePixel(static_cast<std::uint16_t>((pixel_bytes_[0] << 8) | pixel_bytes_[1]));
    return;
  }
  if (pixel_byte_count_ < 3) return;
  pixel_byte_count_ = 0;
  // 18 bit: six significant bits in 7..2 of each byte, kept as RGB565.
  const unsigned r6 = pixel_bytes_[0] >> 2u, g6 = pixel_bytes_[1] >> 2u, b6 = pixel_bytes_[2] >> 2u;
  // Red and blue lose their lowest bit and green keeps all six. Bytes 80 40 FC give 32, 16 and 63,
  // which pack to 821F.
  storePixel(static_cast<std::uint16_t>(((r6 >> 1) << 11) | (g6 << 5) | (b6 >> 1)));
}

// Equal neighbouring pixels lengthen the last run, so the runs follow write order and say nothing
// of rows. Pixels are counted even when the window is reversed, which lets closeCurrent() report
// them.
void Decoder::storePixel(std::uint16_t colour) {
  Item& it = current();
  ++it.pixels;
  ++out_.pixels;
  if (!it.runs.empty() && it.runs.back().colour == colour) {
    ++it.runs.back().count;
  } else {
    it.runs.push_back(ColourRun{colour, 1});
  }
  // The write pointer steps along the columns, then the pages, and wraps from
  // the window's last cell to its first.
  const Window& w = window_;
  if (!w.ordered()) return;
  // For columns 0..1 and pages 0..1 the pointer visits (0,0), (1,0), (0,1), (1,1) and then (0,0)
  // again. Testing with >= also brings back a pointer left beyond a window that was narrowed
  // before a continue command.
  if (ptr_c_ >= w.x1) {
    ptr_c_ = w.x0;
    ptr_p_ = ptr_p_ >= w.y1 ? w.y0 : ptr_p_ + 1;
  } else {
    ++ptr_c_;
  }
}

// Settles an item once no more bytes can reach it: the controller state after it, its problems,
// then its text. It does nothing when no item is open, so room(), add() and finish() can call it
// freely.
void Decoder::closeCurrent() {
  if (!open_) return;
  open_ = false;
  Item& it = current();
  it.madctl_after = madctl_;
  it.showing = !sleeping_ && display_on_;
  if (it.kind == Item::Kind::Data) {
    it.text = bytesText(it.params);
    it.problems.push_back(grouped(it.params.size()) + " data byte(s) with no command before them: ignored");
  } else if (it.info) {
    if (it.info->use == DataUse::Parameters) {
      const auto want = static_cast<std::size_t>(it.info->parameters);
      if (it.params.size() < want) {
        it.problems.push_back(std::to_string(it.params.size()) + " of " + std::to_string(want) +
                              " parameter bytes: the command is cut short by the next command");
      } else if (it.params.size() > want) {
        it.problems.push_back(grouped(it.params.size() - want) + " extra data byte(s) after " +
                              std::to_string(want) + " parameter(s): ignored");
      }
    } else if (it.info->use == DataUse::Read && !it.params.empty()) {
      it.problems.push_back(grouped(it.params.size()) + " data byte(s) sent after a read command: ignored");
    } else if (it.isMemoryWrite()) {
      if (refused_) {
        it.problems.push_back("RAMWRC (3C) in sleep in: not available, its " + grouped(it.params.size()) +
                              " pixel byte(s) ignored");
      } else if (!format_usable_ && !it.params.empty()) {
        it.problems.push_back("pixel format " + hex2(pixel_format_) + " is neither 16 nor 18 bit: " +
                              grouped(it.params.size()) + " pixel byte(s) ignored");
      }
      // A leftover of 1 or 2 bytes means the last pixel never completed. It was not added to the
      // pixels or runs.
      if (pixel_byte_count_ != 0) {
        it.problems.push_back("a trailing part of a pixel (" + std::to_string(pixel_byte_count_) +
                              " byte(s)): not written");
        pixel_byte_count_ = 0;
      }
      // The item's own copy of the window is checked. A reversed window has area 0 and is caught
      // first, so the overrun message applies only to ordered ones: 105 pixels into an area of 100
      // reports 5 beyond it.
      const Window& w = it.window;
      if (!w.ordered() && it.pixels) {
        it.problems.push_back("window start > end: the controller writes nothing");
      } else if (it.pixels > w.area()) {
        it.problems.push_back(grouped(it.pixels - w.area()) + " px beyond the window's " + grouped(w.area()) +
                              ": the write wrapped to its first corner");
      }
      const auto cols = static_cast<std::uint32_t>(panel_.logicalColumns(it.madctl));
      const auto pages = static_cast<std::uint32_t>(panel_.logicalPages(it.madctl));
      // Ends are inclusive, so with 240 columns an x1 of 239 fits and 240 is reported.
      if (w.ordered() && it.pixels && (w.x1 >= cols || w.y1 >= pages)) {
        it.problems.push_back("window reaches past the panel (x 0.." + std::to_string(cols - 1) + ", y 0.." +
                              std::to_string(pages - 1) + " in this orientation): pixels there are dropped");
      }
    }
  }
  describe(it);
  out_.problems += it.problems.size();
}

// Commands with a known layout return their own wording. When too few bytes arrived they leave the
// switch and fall through to the plain hex list, so the bytes that did come remain visible.
void Decoder::describe(Item& it) const {
  if (it.kind != Item::Kind::Command || !it.info) {
    if (it.kind == Item::Kind::Command) it.text = bytesText(it.params);
    return;
  }
  const auto& p = it.params;
  switch (it.code) {
    case kColumnAddressSet:
    case kPageAddressSet:
      if (p.size() >= 4) {
        const unsigned s = (p[0] << 8) | p[1], e = (p[2] << 8) | p[3];
        it.text = std::string(it.code == kColumnAddressSet ? "x " : "y ") + std::to_string(s) + ".." +
                  std::to_string(e);
        return;
      }
      break;
    case kMemoryAccessControl:
      if (!p.empty()) {
        it.text = madctlText(p[0], panel_);
        return;
      }
      break;
    case kPixelFormatSet:
      if (!p.empty()) {
        it.text = pixelFormatText(p[0]);
        return;
      }
      break;
    case kGammaSet:
      if (!p.empty()) {
        // Each curve has its own bit, so 1, 2, 4 and 8 select curves 1 to 4. A value such as 3
        // matches none of them.
        const int curve = p[0] == 1 ? 1 : p[0] == 2 ? 2 : p[0] == 4 ? 3 : p[0] == 8 ? 4 : 0;
        it.text = hex2(p[0]) + (curve ? ": gamma curve " + std::to_string(curve) : ": no single curve selected");
        return;
      }
      break;
    default:
      break;
  }
  if (it.isMemoryWrite()) {
    const Window& w = it.window;
    it.text = grouped(it.pixels) + " px into x " + std::to_string(w.x0) + ".." + std::to_string(w.x1) + " y " +
              std::to_string(w.y0) + ".." + std::to_string(w.y1);
    if (!it.runs.empty()) it.text += ", " + colourRunsText(it.runs);
    return;
  }
  it.text = bytesText(p);
}

// The result is moved out, so the decoder is spent afterwards and should not be fed further rows.
Decoded Decoder::finish() {
  closeCurrent();
  return std::move(out_);
}

Decoded decode(const std::vector<TraceRow>& rows, const PanelGeometry& panel) {
  // With no practical item limit the whole trace is stored, and memory use grows with its commands
  // and colour runs.
  Decoder d(SIZE_MAX, panel);
  for (const TraceRow& r : rows) d.add(r);
  return d.finish();
}

void writeText(const Decoded& d, std::ostream& out) {
  out << grouped(d.commands) << " commands, " << grouped(d.memory_writes) << " memory writes of "
      << grouped(d.pixels) << " px, " << grouped(d.pauses) << " pauses of 10 ms or more, " << grouped(d.problems)
      << " problem(s), " << grouped(d.bytes) << " bytes in " << msText(d.end_ns) << "\n";
  std::string line;
  char head[96];
  for (const Item& it : d.items) {
    if (it.kind == Item::Kind::Pause) {
      // The empty 12-character field stands in for the duration and its unit, so pause text starts
      // in the same column as commands and data.
      std::snprintf(head, sizeof head, "%12.6f ms %12s  ", static_cast<double>(it.start_ns) / 1e6, "");
      line = head;
      line += "--- " + it.text + " ---";
    } else {
      std::snprintf(head, sizeof head, "%12.6f ms %9.6f ms  ", static_cast<double>(it.start_ns) / 1e6,
                    static_cast<double>(it.end_ns - it.start_ns) / 1e6);
      line = head;
      if (it.kind == Item::Kind::Data) {
        line += "D:..     (data)    ";
      } else {
        char name[32];
        std::snprintf(name, sizeof name, "C:%02X %-9s ", it.code, it.info ? it.info->mnemonic : "?");
        line += name;
      }
      if (it.info) line += std::string(it.info->name) + (it.text.empty() ? "" : ": ");
      line += it.text;
    }
    out << line << '\n';
    for (const std::string& p : it.problems) out << "                             !! " << p << '\n';
  }
}

// The sim:: qualifier is essential: an unqualified call would find this function again and recurse
// without end.
std::string jsonString(const std::string& s) { return sim::jsonString(s); }

// Writes numbers bare and passes texts through jsonString() for quoting and escaping. Fields that
// don't apply are left out: code and names appear for commands only, params only when there are
// bytes, and window and runs for memory writes only.
void writeJson(const Decoded& d, std::ostream& out) {
  out << "{\"bytes\": " << d.bytes << ", \"commands\": " << d.commands << ", \"memory_writes\": " << d.memory_writes
      << ", \"pixels\": " << d.pixels << ", \"pauses\": " << d.pauses << ", \"problems\": " << d.problems
      << ", \"end_ns\": " << d.end_ns << ",\n \"items\": [\n";
  for (std::size_t i = 0; i < d.items.size(); ++i) {
    const Item& it = d.items[i];
    out << "  {\"kind\": "
        << (it.kind == Item::Kind::Pause ? "\"pause\"" : it.kind == Item::Kind::Data ? "\"data\"" : "\"command\"")
        << ", \"start_ns\": " << it.start_ns << ", \"end_ns\": " << it.end_ns << ", \"first_row\": " << it.first_row
        << ", \"rows\": " << it.rows;
    if (it.kind == Item::Kind::Command) {
      out << ", \"code\": " << jsonString(hex2(it.code)) << ", \"mnemonic\": "
          << jsonString(it.info ? it.info->mnemonic : "") << ", \"name\": " << jsonString(it.info ? it.info->name : "");
    }
    if (!it.params.empty()) out << ", \"params\": " << jsonString(bytesText(it.params));
    out << ", \"text\": " << jsonString(it.text);
    if (it.isMemoryWrite()) {
      // The window is written as x0, x1, y0, y1, both column limits before both page limits, not
      // as two corner points.
      out << ", \"window\": [" << it.window.x0 << ", " << it.window.x1 << ", " << it.window.y0 << ", " << it.window.y1
          << "], \"madctl\": " << jsonString(hex2(it.madctl)) << ", \"pixels\": " << it.pixels << ", \"runs\": [";
      for (std::size_t r = 0; r < it.runs.size(); ++r)
        out << (r ? ", " : "") << "[" << jsonString(hex4(it.runs[r].colour)) << ", " << it.runs[r].count << "]";
      out << "]";
    }
    out << ", \"problems\": [";
    for (std::size_t p = 0; p < it.problems.size(); ++p) out << (p ? ", " : "") << jsonString(it.problems[p]);
    // JSON allows no comma after the last element, so the final item is told apart by its index.
    out << "]}" << (i + 1 < d.items.size() ? "," : "") << "\n";
  }
  out << " ]}\n";
}

}  // namespace sim::linkdecode
