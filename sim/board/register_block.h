// A block's registers declared once, as a table: each row gives a
// register's offset, data-sheet name, access, reset value, reserved bits and,
// where the register does more than hold bits, its read, peek and write
// behaviour. From the table come the block's read, write, debugger peek and
// reset, the debugger's list of its registers, and the bus tests' rows.
//
// Declaring a block (a timer with a control register, a read-only status
// register computed from the block's own state, and a counter register that
// a write restarts):
//
//   struct TimerState { bool running = false; Cycles start = 0; };  // power-on values
//
//   class Timer final : public RegisterBlock<Timer, TimerState> {
//    public:
//     Timer(BlockHost& host, std::uint32_t base) : RegisterBlock(base, "timer", table(), host.faults()) {}
//    private:
//     static RegisterTable<Timer> table();
//     std::uint32_t status(const RegisterRead& r) const;
//     void restart(RegisterWrite& w);
//   };
//
//   // timer.cpp
//   RegisterTable<Timer> Timer::table() {
//     static constexpr Register<Timer> k[] = {
//         {.offset = 0x00, .name = "TIMER_CTRL", .reserved = ~0x3u},
//         {.offset = 0x04, .name = "TIMER_STATUS", .access = Access::ReadOnly, .peek = &Timer::status},
//         {.offset = 0x08, .name = "TIMER_COUNT", .reset = 0xFFFF, .write = &Timer::restart},
//         {.offset = 0x10, .name = "TIMER_CC%", .count = 4, .stride = 4},  // CC0..CC3
//     };
//     static_assert(validRegisterTable<Timer>(k));
//     return k;
//   }
//
// Then one line in the board description (the display board's blocks in
// board_description.cpp) places it at its base, on the pages its registers
// lie in:
//
//   {.base = kTimerBase, .make = &makeBlock<Timer>, .name = "timer"},
//
// The host (board_description.h) gives the block the fault latch, the
// console, the interrupt lines and the peripheral clocks; a block that keeps
// time also derives from TimedBlock and the board brings it up to time. The
// bus map, the bus tests, the debugger's list and the power-on reset follow
// from the table and that line (docs/layout.md, "Adding a peripheral").
//
// A block whose registers take whole words only (the Cortex-M0's system
// registers) passes AccessWidth::WordOnly after the latch: the bus then
// refuses every byte and halfword access to it, and no hook sees one. What a
// row means (fields in this order; leave out what is the default):
//   - A register without hooks is storage: a write merges its byte lanes in
//     and clears the reserved bits, a read or peek gives what it holds, reset
//     puts back the reset value.
//   - peek: the value computed from the block's state, without side effects;
//     the debugger sees it, and a CPU read gives it too unless the row has a
//     read hook.
//   - read: a CPU read with side effects (clear on read, bringing the block
//     up to the time); set *r.next_change when the value changes by itself.
//     Give a peek hook beside it, else the debugger sees the stored value.
//   - write: handed the lanes written and `merged` (the stored value with
//     those lanes in, reserved bits clear); the hook stores what it keeps
//     into w.stored (nothing is stored unless it does).
//   - Access::ReadOnly: a CPU write is a register fault and changes nothing;
//     Access::WriteOnly: a CPU read is a register fault and reads 0, the
//     debugger sees the stored value (the last one written).
//   - count/stride: `count` copies of the register, `stride` bytes apart (the
//     ports of a GPIO block); '%' in the name stands for the copy's number,
//     and hooks get it as r.index / w.index; reset_copy (a constexpr
//     function of the copy's number) where the copies' power-on values differ.
// A block that must be brought up to the time before any of its registers is
// read or written (its interrupt request as of then) declares a public
// `void bringUpTo(Cycles t)`; the accesses call it first.
//
// The block's own state (a FIFO, a shifter) is the State struct: its default
// member values are the power-on state, and reset() brings them back with the
// registers, so nothing is reset twice.
#ifndef SIM_BOARD_REGISTER_BLOCK_H
#define SIM_BOARD_REGISTER_BLOCK_H

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/board/peripheral.h"
#include "sim/common/hex.h"

namespace sim::emu {

// What a read or peek hook is handed.
struct RegisterRead {
  unsigned index;             // the copy (0 for a register without copies)
  Cycles t;                   // the time of the access
  Cycles* next_change;        // never null; kNever unless the hook sets it
  std::uint32_t stored;       // what the register holds
};

// What a write hook is handed.
struct RegisterWrite {
  unsigned index;
  Cycles t;
  std::uint32_t value;        // the written lanes, already in place
  std::uint32_t lane_mask;    // the bytes the access writes
  std::uint32_t merged;       // stored with the lanes in, reserved bits clear
  std::uint32_t& stored;      // what the register keeps
};

template <class Block>
struct Register {
  std::uint32_t offset = 0;  // from the block's base, word-aligned
  const char* name = "";     // as the data sheet names it; '%' the copy's number
  Access access = Access::ReadWrite;
  std::uint32_t reset = 0;      // power-on value
  std::uint32_t reserved = 0;   // bits that read as 0 and ignore writes
  unsigned count = 1;           // copies, `stride` bytes apart
  std::uint32_t stride = 0;
  // Copies whose power-on values differ: the value of copy n (in place of
  // `reset`).
  std::uint32_t (*reset_copy)(unsigned index) = nullptr;
  std::uint32_t (Block::*read)(const RegisterRead&) = nullptr;
  std::uint32_t (Block::*peek)(const RegisterRead&) const = nullptr;
  void (Block::*write)(RegisterWrite&) = nullptr;
};

template <class Block>
using RegisterTable = std::span<const Register<Block>>;

// A table the framework can hold to its word: offsets word-aligned, no two
// registers on one word, reset values within the bits a register has, a
// read-only register without a write hook and a write-only one without a
// read hook, copies with a stride.
template <class Block>
constexpr bool validRegisterTable(RegisterTable<Block> table) {
  auto words = [](const Register<Block>& r, unsigned i) { return (r.offset + i * r.stride) / 4; };
  for (std::size_t a = 0; a < table.size(); ++a) {
    const Register<Block>& r = table[a];
    if (r.offset % 4 != 0 || r.count == 0 || (r.count > 1 && (r.stride == 0 || r.stride % 4 != 0))) return false;
    if ((r.reset & r.reserved) != 0) return false;
    for (unsigned i = 0; r.reset_copy != nullptr && i < r.count; ++i) {
      if ((r.reset_copy(i) & r.reserved) != 0) return false;
    }
    if (r.access == Access::ReadOnly && r.write != nullptr) return false;
    if (r.access == Access::WriteOnly && r.read != nullptr) return false;
    for (std::size_t b = 0; b <= a; ++b) {
      for (unsigned i = 0; i < r.count; ++i) {
        for (unsigned j = 0; j < table[b].count; ++j) {
          if ((a != b || i != j) && words(r, i) == words(table[b], j)) return false;
        }
      }
    }
  }
  return true;
}

// A block without state of its own beyond its registers.
struct NoState {};

template <class Block, class State = NoState>
class RegisterBlock : public Peripheral {
 public:
  bool read(std::uint32_t offset, Cycles t, Cycles* next_change, std::uint32_t& value) final {
    if constexpr (requires(Block& b) { b.bringUpTo(t); }) self().bringUpTo(t);
    const Slot s = find(offset);
    if (s.reg == nullptr) [[unlikely]] return false;
    const Register<Block>& r = *s.reg;
    if (r.access == Access::WriteOnly) [[unlikely]] {
      accessFault("read of", "write-only", r, s.index);
      value = 0;
      return true;
    }
    if (r.read != nullptr) {
      value = (self().*r.read)(RegisterRead{s.index, t, next_change, values_[s.slot]});
    } else if (r.peek != nullptr) {
      value = (self().*r.peek)(RegisterRead{s.index, t, next_change, values_[s.slot]});
    } else {
      value = values_[s.slot];
    }
    return true;
  }

  bool write(std::uint32_t offset, std::uint32_t value, std::uint32_t lane_mask, Cycles t) final {
    if constexpr (requires(Block& b) { b.bringUpTo(t); }) self().bringUpTo(t);
    const Slot s = find(offset);
    if (s.reg == nullptr) [[unlikely]] return false;
    const Register<Block>& r = *s.reg;
    if (r.access == Access::ReadOnly) [[unlikely]] {
      accessFault("write to", "read-only", r, s.index);
      return true;
    }
    std::uint32_t& stored = values_[s.slot];
    const std::uint32_t merged = ((stored & ~lane_mask) | (value & lane_mask)) & ~r.reserved;
    if (r.write == nullptr) {
      stored = merged;
    } else {
      RegisterWrite w{s.index, t, value, lane_mask, merged, stored};
      (self().*r.write)(w);
    }
    return true;
  }

  std::optional<std::uint32_t> peek(std::uint32_t offset, Cycles t) const final {
    const Slot s = find(offset);
    if (s.reg == nullptr) return std::nullopt;
    if (s.reg->peek == nullptr) return values_[s.slot];
    Cycles ignored = kNever;
    return (self().*s.reg->peek)(RegisterRead{s.index, t, &ignored, values_[s.slot]});
  }

  void reset() final {
    std::size_t slot = 0;
    for (const Register<Block>& r : table_) {
      for (unsigned i = 0; i < r.count; ++i) values_[slot++] = r.reset_copy != nullptr ? r.reset_copy(i) : r.reset;
    }
    state_ = State{};
    resetDone();
  }

  const char* title() const final { return title_; }

  std::vector<RegisterInfo> registers() const final {
    std::vector<RegisterInfo> v;
    for (const Register<Block>& r : table_) {
      for (unsigned i = 0; i < r.count; ++i) {
        v.push_back(RegisterInfo{base() + r.offset + i * r.stride, nameOf(r, i), r.access});
      }
    }
    std::sort(v.begin(), v.end(), [](const RegisterInfo& a, const RegisterInfo& b) { return a.address < b.address; });
    return v;
  }

 protected:
  RegisterBlock(std::uint32_t base, const char* title, RegisterTable<Block> table, FaultLatch* faults,
                AccessWidth width = AccessWidth::Any)
      : Peripheral(base, width), title_(title), table_(table), faults_(faults) {
    std::uint32_t words = 0;
    for (const Register<Block>& r : table_) {
      for (unsigned i = 0; i < r.count; ++i) {
        const std::uint32_t w = (r.offset + i * r.stride) / 4;
        if (w >= words) words = w + 1;
        slots_.push_back(Slot{&r, i, static_cast<std::uint32_t>(slots_.size())});
      }
    }
    by_word_.assign(words, 0);
    for (const Slot& s : slots_) by_word_[(s.reg->offset + s.index * s.reg->stride) / 4] = static_cast<std::uint16_t>(s.slot + 1);
    values_.resize(slots_.size());
    reset();
  }

  // What a register (its copy `index`) holds; offset must be one of the
  // table's.
  std::uint32_t stored(std::uint32_t offset, unsigned index = 0) const { return values_[find(offset, index).slot]; }
  std::uint32_t& stored(std::uint32_t offset, unsigned index = 0) { return values_[find(offset, index).slot]; }

  // The copies of a register, in order, for a block's hot paths (the pins'
  // levels read DR, PC and the HSIOM selection on every pin change). The
  // values stay where they are for the block's life.
  const std::uint32_t* copies(std::uint32_t offset) const { return &values_[find(offset).slot]; }

  FaultLatch* faults() const { return faults_; }

  // After reset() has put back the registers and the state: a block that
  // drives an output from them (an interrupt line) settles it here. Not
  // called while the block is built (nothing is connected yet).
  virtual void resetDone() {}

  State state_{};

 private:
  struct Slot {
    const Register<Block>* reg = nullptr;
    std::uint32_t index = 0;  // the copy
    std::uint32_t slot = 0;   // its value in values_
  };

  Block& self() { return static_cast<Block&>(*this); }
  const Block& self() const { return static_cast<const Block&>(*this); }

  // The register and copy at a word offset: every access and every
  // accessor of a block's state goes through here, so it is one index.
  Slot find(std::uint32_t offset) const {
    const std::uint32_t w = offset / 4;
    if (w >= by_word_.size() || offset % 4 != 0) [[unlikely]] return Slot{};
    const std::uint16_t k = by_word_[w];
    return k == 0 ? Slot{} : slots_[k - 1u];
  }
  Slot find(std::uint32_t offset, unsigned index) const {
    const Slot first = find(offset);
    return index == 0 || first.reg == nullptr ? first : find(offset + index * first.reg->stride);
  }

  static std::string nameOf(const Register<Block>& r, unsigned index) {
    std::string n = r.name;
    const auto at = n.find('%');
    if (at != std::string::npos) n.replace(at, 1, std::to_string(index));
    return n;
  }
  [[gnu::cold]] [[gnu::noinline]] void accessFault(const char* what, const char* kind, const Register<Block>& r,
                                                   unsigned index) const {
    const std::uint32_t address = base() + r.offset + index * r.stride;
    faults_->set(FaultKind::Register,
                 std::string(what) + " the " + title_ + "'s " + kind + " register " + nameOf(r, index) + " at " +
                     hex8(address),
                 address);
  }

  const char* title_;
  RegisterTable<Block> table_;
  FaultLatch* faults_;
  std::vector<Slot> slots_;            // one a copy, in table order
  std::vector<std::uint16_t> by_word_;  // slot + 1 of each word from the base; 0: no register
  std::vector<std::uint32_t> values_;  // one a copy, in table order
};

}  // namespace sim::emu

#endif  // SIM_BOARD_REGISTER_BLOCK_H
