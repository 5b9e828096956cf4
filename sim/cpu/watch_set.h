// The debugger's breakpoints and watchpoints, as either CPU engine's code
// hook asks about them: one lookup per instruction or per access, by
// address, whatever their number, and a number capped so that a client
// sending Z packets in a loop gets an error reply instead of a run that
// slows to a crawl. (The part itself has four breakpoint and two watchpoint
// comparators; the caps leave a person far more than that.)
#ifndef SIM_CPU_WATCH_SET_H
#define SIM_CPU_WATCH_SET_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "sim/cpu/emulator.h"

namespace sim::emu {

inline constexpr std::size_t kMaxBreakpoints = 256;
inline constexpr std::size_t kMaxWatchpoints = 64;

// Instruction addresses, kept sorted.
class BreakSet {
 public:
  struct Breakpoint {
    std::uint32_t address;
    bool hardware;
  };
  // False when the set is full (an address already in it is no change).
  bool insert(std::uint32_t address, bool hardware) {
    const auto it = lower(address);
    if (it != all_.end() && it->address == address) return true;
    if (all_.size() >= kMaxBreakpoints) return false;
    all_.insert(it, Breakpoint{address, hardware});
    return true;
  }
  void remove(std::uint32_t address) {
    const auto it = lower(address);
    if (it != all_.end() && it->address == address) all_.erase(it);
  }
  const Breakpoint* find(std::uint32_t address) const {
    const auto it = std::lower_bound(all_.begin(), all_.end(), address,
                                     [](const Breakpoint& b, std::uint32_t a) { return b.address < a; });
    return it != all_.end() && it->address == address ? &*it : nullptr;
  }
  std::vector<std::uint32_t> addresses() const {
    std::vector<std::uint32_t> a;
    for (const Breakpoint& b : all_) a.push_back(b.address);
    return a;
  }
  bool empty() const { return all_.empty(); }
  std::size_t size() const { return all_.size(); }
  void clear() { all_.clear(); }

 private:
  std::vector<Breakpoint>::iterator lower(std::uint32_t address) {
    return std::lower_bound(all_.begin(), all_.end(), address,
                            [](const Breakpoint& b, std::uint32_t a) { return b.address < a; });
  }
  std::vector<Breakpoint> all_;
};

// Watched data ranges. An access is looked up in the merged ranges that
// loads (read and access watchpoints) or stores (write and access ones)
// can hit, by binary search; only a hit looks at the watchpoints one by one.
class WatchSet {
 public:
  struct Watch {
    WatchKind kind;
    std::uint32_t address, length;
  };
  // False when the set is full (a watchpoint already in it is no change).
  bool insert(WatchKind kind, std::uint32_t address, std::uint32_t length) {
    if (std::find_if(all_.begin(), all_.end(), same(kind, address, length)) != all_.end()) return true;
    if (all_.size() >= kMaxWatchpoints) return false;
    all_.push_back(Watch{kind, address, length});
    rebuild();
    return true;
  }
  void remove(WatchKind kind, std::uint32_t address, std::uint32_t length) {
    const auto it = std::find_if(all_.begin(), all_.end(), same(kind, address, length));
    if (it == all_.end()) return;
    all_.erase(it);
    rebuild();
  }
  // The first watchpoint (in the order they were set) that a load or store
  // of the bytes [lo, hi) hits; nullptr for none.
  const Watch* hit(std::uint64_t lo, std::uint64_t hi, bool store) const {
    const std::vector<Span>& spans = store ? stores_ : loads_;
    const auto it =
        std::upper_bound(spans.begin(), spans.end(), lo, [](std::uint64_t v, const Span& s) { return v < s.hi; });
    if (it == spans.end() || !(it->lo < hi)) return nullptr;
    for (const Watch& w : all_) {
      if (!takes(w.kind, store)) continue;
      if (lo < std::uint64_t{w.address} + w.length && w.address < hi) return &w;
    }
    return nullptr;
  }
  bool empty() const { return all_.empty(); }
  std::size_t size() const { return all_.size(); }
  void clear() {
    all_.clear();
    rebuild();
  }

 private:
  struct Span {
    std::uint64_t lo, hi;
  };
  static std::function<bool(const Watch&)> same(WatchKind kind, std::uint32_t address, std::uint32_t length) {
    return [=](const Watch& w) { return w.kind == kind && w.address == address && w.length == length; };
  }
  static bool takes(WatchKind kind, bool store) {
    return kind == WatchKind::Access || (kind == WatchKind::Write) == store;
  }
  void rebuild() {
    for (const bool store : {false, true}) {
      std::vector<Span> spans;
      for (const Watch& w : all_) {
        if (takes(w.kind, store)) spans.push_back(Span{w.address, std::uint64_t{w.address} + w.length});
      }
      std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.lo < b.lo; });
      std::vector<Span> merged;
      for (const Span& s : spans) {
        if (!merged.empty() && s.lo <= merged.back().hi) {
          merged.back().hi = std::max(merged.back().hi, s.hi);
        } else {
          merged.push_back(s);
        }
      }
      (store ? stores_ : loads_) = std::move(merged);
    }
  }
  std::vector<Watch> all_;
  std::vector<Span> loads_, stores_;
};

}  // namespace sim::emu

#endif  // SIM_CPU_WATCH_SET_H
