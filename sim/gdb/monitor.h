// The monitor commands a debugger client sends with `monitor ...` (qRcmd):
// the glass, the time, the link's last bytes, a power-on reset, the wire's
// use. They read what the run around the emulator keeps: the panel model,
// the output folder, a short history of the link.
#ifndef SIM_GDB_MONITOR_H
#define SIM_GDB_MONITOR_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/gdb/session.h"
#include "sim/link/event_pipe.h"
#include "sim/link/link.h"
#include "sim/panel/ili9341_panel.h"

namespace sim::emu {
class Emulator;
}

namespace sim::gdb {

// The last link bytes with their D/C level, for `monitor link`.
class LinkHistory final : public LinkSink {
 public:
  static constexpr std::size_t kKeep = 4096;
  void onEvent(const LinkEvent& e) override;
  struct Entry {
    Cycles time;
    std::uint8_t byte;
    bool dc;
  };
  // The last n bytes, oldest first.
  std::vector<Entry> last(std::size_t n) const;

 private:
  std::vector<Entry> ring_ = std::vector<Entry>(kKeep);
  std::size_t next_ = 0;
  std::uint64_t count_ = 0;
};

struct MonitorContext {
  const Ili9341Panel* panel = nullptr;
  std::uint8_t view_madctl = 0xE8;
  std::string out_dir;  // screenshots go here, nowhere else
  const LinkHistory* history = nullptr;
  // The writers' thread that feeds the panel and the history: caught up
  // before either is read (null: they are fed directly).
  EventPipe* pipe = nullptr;
  bool reset_allowed = true;  // false: something outside the run cannot start over
};

// The file `monitor screenshot NAME` writes into the output folder: a plain
// name, ".png" added when it has no extension; nothing, and why, for a name
// with a folder, another extension, a leading '.' or other characters.
std::optional<std::string> screenshotFileName(std::string_view name, std::string* why);

// One monitor command against the halted emulator.
MonitorReply runMonitor(std::string_view command, emu::Emulator& emu, const MonitorContext& context);

}  // namespace sim::gdb

#endif  // SIM_GDB_MONITOR_H
