/*
 * Answers the text commands a debugger user types while the CPU is halted. runMonitor splits the
 * line into a name and an argument, catches up the event pipe, and hands back a reply built from
 * the emulator's board, the panel or the link history. LinkHistory is fed separately, one link
 * event at a time, and keeps the latest bytes in a ring that linkText later prints. Failures come
 * back as ordinary reply text, and only the reset command sets the reply's second value to true.
 */
#include "sim/gdb/monitor.h"

#include "sim/common/printable.h"

#include <algorithm>
#include <cstdio>

#include "hw/ili9341/commands.h"
#include "sim/cpu/emulator.h"
#include "sim/picture/png.h"

namespace sim::gdb {
namespace {

constexpr const char* kHelp =
    "monitor commands:\n"
    "  help               this list\n"
    "  screenshot NAME[.png]  the glass as it stands now, written into the run's output folder\n"
    "  time               emulated time (ns), CPU cycles and link bytes sent so far\n"
    "  link [N]           the last N link bytes (default 32, at most 4096), commands with their data\n"
    "  reset              power-on reset of the board and the panel; the CPU halts at the reset handler\n"
    "                     (gdb keeps the registers it read: maint flush register-cache)\n"
    "  wire               how busy the link's wire has been since reset\n"
    "  registers [BLOCK]  the board's registers by name with their values (BLOCK: one block, by its\n"
    "                     name as listed, e.g. GPIO; a debugger's read: no read side effects)\n"
    "  exceptions         the core's exception state: mode, PRIMASK, active and pending exceptions,\n"
    "                     enabled interrupts and their priorities, the vector table in use\n";

// Command names as the ILI9341 data sheet gives them.
const char* commandName(std::uint8_t c) {
  // A byte without an entry in the command table gives null, and linkText then prints its hex
  // value alone.
  const ili9341::Command* command = ili9341::findCommand(c);
  return command != nullptr ? command->name : nullptr;
}

// The format must consume exactly one double. Text beyond 63 characters is cut off by snprintf.
std::string fmt(const char* f, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, v);
  return buf;
}

// The mask keeps the result at two digits, so it fits the small buffer whatever the caller passes.
std::string hex2(unsigned v) {
  char buf[4];
  std::snprintf(buf, sizeof buf, "%02X", v & 0xFFu);
  return buf;
}

MonitorReply failed(std::string text) { return MonitorReply{std::move(text) + "\n", false}; }

std::string hex8(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

// Ignores case for ASCII letters only, without depending on the locale, so "gpio" finds a block
// titled "GPIO".
bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Each block's registers from its table, the values as a debugger reads them.
MonitorReply registersText(emu::BoardModel& board, std::string_view only, Cycles now) {
  std::string out;
  std::string names;
  for (const emu::Bus::Attached& a : board.blocks()) {
    const std::string title = a.block->title();
    // Collected before the filter skips a block, so that the failure message below can list every
    // block.
    names += (names.empty() ? "" : ", ") + title;
    if (!only.empty() && !sameName(only, title)) continue;
    out += title + "\n";
    for (const emu::RegisterInfo& r : a.block->registers()) {
      // A register the board gives no value for is shown as "?" instead of a number.
      const std::optional<std::uint32_t> v = board.peek(r.address, now);
      std::string name = r.name;
      // Pads short names to keep the columns aligned; a longer name is kept whole and shifts its
      // own row.
      if (name.size() < 18) name.resize(18, ' ');
      out += "  " + name + " " + hex8(r.address) + "  " + emu::accessName(r.access) + "  " +
             (v ? hex8(*v) : std::string("?")) + "\n";
    }
    // What x/Nwx across the block's page shows between its registers.
    for (const emu::BusWindow& w : a.windows) {
      // The end shown is the window's last byte: start 0x40000000 with size 0x400 prints
      // 0x40000000..0x400003FF.
      out += "  reserved: every other word of " + hex8(w.start) + ".." + hex8(w.start + w.size - 1) +
             " (reads 0 to the debugger; a CPU access there faults)\n";
    }
  }
  if (out.empty()) return failed("registers: no block '" + std::string(only) + "' (blocks: " + names + ")");
  return MonitorReply{out, false};
}

// The result is a view into the caller's characters, so it must not outlive them.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}


// Expects the bytes oldest first. A command byte (D/C low) starts a new line with its time, and
// the data bytes after it join that line.
std::string linkText(const std::vector<LinkHistory::Entry>& bytes) {
  std::string out;
  std::size_t data_on_line = 0;
  for (const LinkHistory::Entry& e : bytes) {
    if (!e.dc) {
      if (!out.empty()) out += "\n";
      out += fmt("%12.6f ms  ", toSeconds(e.time) * 1e3) + "C " + hex2(e.byte);
      if (const char* name = commandName(e.byte)) out += std::string(" (") + name + ")";
      out += ":";
      data_on_line = 0;
    } else {
      // The history can begin in the middle of a command's data, its command byte lying before the
      // requested range. Such data gets a line labelled "data:" with the time of its first byte.
      if (out.empty()) out += fmt("%12.6f ms  ", toSeconds(e.time) * 1e3) + "data:";
      // The break is made before the 17th, 33rd and so on data byte, not after the 16th, so a
      // command with exactly 16 data bytes leaves no blank line behind.
      if (data_on_line > 0 && data_on_line % 16 == 0) out += "\n                 ";
      out += " " + hex2(e.byte);
      ++data_on_line;
    }
  }
  return out.empty() ? "no link bytes yet\n" : out + "\n";
}

}  // namespace

// On failure the reason goes to `why`, which must not be null; on success `why` is left untouched.
std::optional<std::string> screenshotFileName(std::string_view name, std::string* why) {
  if (name.empty()) {
    *why = "give a file name such as glass.png";
    return std::nullopt;
  }
  // Neither slash nor backslash is in the accepted set, so the name cannot lead into another
  // folder once it is joined to the output folder.
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '.';
    if (!ok) {
      *why = std::string("'") + printable(std::string(name)) + "' holds '" + printable(std::string(1, c)) +
             "': a plain file name has letters, digits, - _ and . only (no folder: the run's output folder is used)";
      return std::nullopt;
    }
  }
  // Refuses "..", hidden files and a bare ".png". Indexing the first character relies on the empty
  // check above.
  if (name[0] == '.') {
    *why = "'" + std::string(name) + "' starts with '.': give a plain file name such as glass.png";
    return std::nullopt;
  }
  std::string file(name);
  // Only the last dot counts: "a.b.png" passes. The comparison is case-sensitive, so "glass.PNG"
  // is refused, as is "glass." with its empty extension.
  const std::size_t dot = file.rfind('.');
  if (dot == std::string::npos) {
    file += ".png";  // the glass is always a PNG: the extension is implied
  } else if (file.substr(dot) != ".png") {
    *why = "'" + file + "' ends in '" + file.substr(dot) + "': the glass is written as PNG, name it " +
           file.substr(0, dot) + ".png";
    return std::nullopt;
  }
  // Measured after the extension is added: 124 characters without one become 128 and pass, 125
  // become 129 and fail.
  if (file.size() > 128) {
    *why = "the name has " + std::to_string(file.size()) + " characters, more than 128";
    return std::nullopt;
  }
  return file;
}

void LinkHistory::onEvent(const LinkEvent& e) {
  if (e.kind != LinkEvent::Kind::Byte) return;
  // next_ is the slot to write, and once the ring is full it also holds the oldest entry, which is
  // overwritten here.
  ring_[next_] = Entry{e.time, e.byte, e.dc};
  next_ = (next_ + 1) % kKeep;
  // Counts all bytes ever received, not just those kept, so last() can tell a partly filled ring
  // from a full one.
  ++count_;
}

std::vector<LinkHistory::Entry> LinkHistory::last(std::size_t n) const {
  // Asking for more than has arrived, or more than the ring holds, returns what there is.
  n = std::min<std::uint64_t>({n, count_, kKeep});
  std::vector<Entry> out;
  out.reserve(n);
  // Adding kKeep before subtracting n keeps the unsigned index from wrapping below zero. With
  // next_ = 2 and n = 5 the slots read are 4093, 4094, 4095, 0 and 1.
  for (std::size_t i = 0; i < n; ++i) out.push_back(ring_[(next_ + kKeep - n + i) % kKeep]);
  return out;
}

MonitorReply runMonitor(std::string_view command, emu::Emulator& emu, const MonitorContext& ctx) {
  command = trim(command);
  const auto space = command.find(' ');
  const std::string_view name = command.substr(0, space);
  // Without the npos test, npos + 1 would wrap to 0 and a command without an argument would
  // receive its own name as one.
  const std::string_view arg = space == std::string_view::npos ? std::string_view() : trim(command.substr(space + 1));
  const Cycles now = emu.haltTime();
  // Must come before the panel or the history is read below, or they could lag behind the halted
  // CPU.
  if (ctx.pipe != nullptr) ctx.pipe->sync();
  const emu::BoardStats& stats = emu.debugBoard().stats();
  if (name.empty() || name == "help") return MonitorReply{kHelp, false};
  if (name == "time") {
    const auto ns = static_cast<unsigned long long>(now * 1'000'000'000ull / kCpuHz);
    return MonitorReply{"time " + std::to_string(ns) + " ns (" + fmt("%.6f", toSeconds(now) * 1e3) + " ms), " +
                            std::to_string(now) + " cycles, " + std::to_string(stats.bytes) + " bytes sent\n",
                        false};
  }
  if (name == "wire") {
    // At time zero there is nothing to divide by, so the use is reported as 0 %.
    const double use = now == 0 ? 0.0 : static_cast<double>(stats.wire_busy) / static_cast<double>(now);
    return MonitorReply{"wire busy " + fmt("%.3f", toSeconds(stats.wire_busy) * 1e3) + " ms of " +
                            fmt("%.3f", toSeconds(now) * 1e3) + " ms since reset = " + fmt("%.2f", 100.0 * use) +
                            " %, " + std::to_string(stats.bytes) + " bytes in " + std::to_string(stats.frames) +
                            " chip-select frames\n",
                        false};
  }
  if (name == "link") {
    std::size_t n = 32;
    if (!arg.empty()) {
      std::size_t v = 0;
      for (char c : arg) {
        // Testing v before each further digit bounds it, so a long run of digits cannot overflow:
        // "99999" is refused at its fifth digit, when v is 9999.
        if (c < '0' || c > '9' || v > LinkHistory::kKeep) return failed("link: N must be a number up to 4096");
        v = v * 10 + static_cast<std::size_t>(c - '0');
      }
      // The loop does not test the value after the last digit, so "5000" gets through it and is
      // caught here, along with 0.
      if (v == 0 || v > LinkHistory::kKeep) return failed("link: N must be a number from 1 to 4096");
      n = v;
    }
    if (ctx.history == nullptr) return failed("link: no link history in this run");
    return MonitorReply{linkText(ctx.history->last(n)), false};
  }
  if (name == "screenshot") {
    std::string why;
    const std::optional<std::string> file = screenshotFileName(arg, &why);
    if (!file) {
      return failed("screenshot: " + why + "; it is written into " +
                    (ctx.out_dir.empty() ? std::string("the output folder") : ctx.out_dir));
    }
    if (ctx.panel == nullptr || ctx.out_dir.empty()) return failed("screenshot: no panel in this run");
    const std::string path = ctx.out_dir + "/" + *file;
    std::string error;
    if (!writePng(path, ctx.panel->glass(ctx.view_madctl), &error)) return failed("screenshot: " + error);
    return MonitorReply{"glass at " + fmt("%.6f", toSeconds(now) * 1e3) + " ms written to " + path + "\n",
                        false};
  }
  if (name == "registers") return registersText(emu.debugBoard(), arg, now);
  if (name == "exceptions") {
    if (!arg.empty()) return failed("exceptions takes no arguments");
    return MonitorReply{emu.exceptionState(), false};
  }
  // Nothing is reset here: the true in the reply is what tells the caller that a reset was
  // requested.
  if (name == "reset") {
    if (!arg.empty()) return failed("reset takes no arguments");
    if (!ctx.reset_allowed) return failed("reset: not with --serve (the live view shows one run from power-on)");
    return MonitorReply{"power-on reset: board and panel as at power-up, CPU halted at the reset handler\n",
                        true};
  }
  return failed("unknown monitor command '" + std::string(name) + "' (monitor help lists them)");
}

}  // namespace sim::gdb
