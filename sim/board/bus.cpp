/*
 * Routes CPU accesses to the peripheral blocks and turns refused ones into latched faults. Reads
 * and writes take the same steps: round the address down to its word, look up the slot, refuse a
 * narrow access to a word-only block, then call the block and treat a false result like an address
 * in no window. peek shares the lookup but sets no fault. Lookups see just what attach has added
 * so far, so a block must be attached before its addresses are used.
 */
#include "sim/board/bus.h"

#include <algorithm>

#include "hw/psoc4/part_map.h"
#include "sim/common/hex.h"

namespace sim::emu {
namespace {

// Why an address has no register: the part's own register the board does
// not model, by its name, or nothing the part has there that is known.
std::string nothingThere(std::uint32_t reg) {
  std::uint32_t index = 0;
  // A negative result means no known register; otherwise index fills the '%' in the name, so index
  // 3 turns a name like X%_DR into X3_DR.
  const int i = psoc4::partRegisterIndex(reg, index);
  if (i >= 0) {
    std::string name = psoc4::kPartRegisters[i].name;
    const auto at = name.find('%');
    if (at != std::string::npos) name.replace(at, 1, std::to_string(index));
    return name + " is a register of the part the board does not model";
  }
  return "no register there in the board's register map";
}

// A byte or halfword access to a block that takes whole words only.
[[gnu::cold]] std::string narrowRefused(const Peripheral& block, bool write, std::uint32_t addr, unsigned size) {
  return std::to_string(size) + "-byte " + (write ? "write to " : "read of ") + hex8(addr) + ": the " + block.title() +
         "'s registers take word accesses only";
}

}  // namespace

void Bus::attach(Peripheral& block, BusWindow window) { slots_.push_back(Slot{window, &block}); }

std::uint32_t Bus::read(std::uint32_t addr, unsigned size, Cycles t, Cycles* next_change) {
  Cycles ignored = kNever;
  if (next_change == nullptr) next_change = &ignored;
  *next_change = kNever;
  const std::uint32_t reg = addr & ~3u;
  std::uint32_t v = 0;
  const Slot* s = find(reg);
  if (size != 4 && s != nullptr && s->block->width() == AccessWidth::WordOnly) [[unlikely]] {
    faults_->set(FaultKind::Register, narrowRefused(*s->block, false, addr, size), addr);
    return 0;
  }
  if (s == nullptr || !s->block->read(reg - s->block->base(), t, next_change, v)) {
    faults_->set(FaultKind::Unmapped, "read of " + hex8(reg) + ": " + nothingThere(reg), reg);
    return 0;
  }
  if (size == 4) return v;
  // A halfword read at byte offset 2 shifts by 16: the word 0x11223344 yields 0x1122.
  const unsigned shift = (addr & 3u) * 8;
  return (v >> shift) & (size == 1 ? 0xFFu : 0xFFFFu);
}

void Bus::write(std::uint32_t addr, unsigned size, std::uint32_t value, Cycles t) {
  const std::uint32_t reg = addr & ~3u;
  const unsigned shift = (addr & 3u) * 8;
  const std::uint32_t mask = size == 4 ? ~0u : ((size == 1 ? 0xFFu : 0xFFFFu) << shift);
  // Byte 0xAB at offset 1 gives shift 8, mask 0xFF00 and lanes 0xAB00; masking drops value bits
  // beyond the access size.
  const std::uint32_t lanes = (value << shift) & mask;
  const Slot* s = find(reg);
  if (size != 4 && s != nullptr && s->block->width() == AccessWidth::WordOnly) [[unlikely]] {
    faults_->set(FaultKind::Register, narrowRefused(*s->block, true, addr, size), addr);
    return;
  }
  if (s == nullptr || !s->block->write(reg - s->block->base(), lanes, mask, t)) {
    faults_->set(FaultKind::Unmapped,
                 "write of " + hex8(lanes) + " to " + hex8(reg) + ": " + nothingThere(reg), reg);
  }
}

std::optional<std::uint32_t> Bus::peek(std::uint32_t addr, Cycles t) const {
  const Slot* s = find(addr);
  if (s == nullptr) return std::nullopt;
  return s->block->peek(addr - s->block->base(), t);
}

std::vector<BusWindow> Bus::windows() const {
  std::vector<BusWindow> w;
  for (const Slot& s : slots_) w.push_back(s.window);
  // Sorts the copy, because find depends on slots_ staying in attach order.
  std::sort(w.begin(), w.end(), [](const BusWindow& a, const BusWindow& b) { return a.start < b.start; });
  return w;
}

std::vector<Bus::Attached> Bus::blocks() const {
  std::vector<Attached> v;
  for (const Slot& s : slots_) {
    auto it = std::find_if(v.begin(), v.end(), [&](const Attached& a) { return a.block == s.block; });
    // insert returns an iterator to the new element, which stays usable even if the vector
    // reallocated.
    if (it == v.end()) it = v.insert(v.end(), Attached{s.block, {}});
    it->windows.push_back(s.window);
  }
  return v;
}

}  // namespace sim::emu
