#include "sim/board/system_control.h"

#include "hw/psoc4/registers.h"
#include "sim/common/hex.h"

namespace sim::emu {
namespace {

using namespace psoc4;

constexpr std::uint32_t kConfig = kCpussConfig - kCpussBase;
constexpr std::uint32_t kSelect = kClkSelect - kSrssBase;
constexpr std::uint32_t kTrim1 = kClkImoTrim1 - kSrssBase;
constexpr std::uint32_t kTrim2 = kClkImoTrim2 - kSrssBase;
constexpr std::uint32_t kBg4 = kPwrBgTrim4 - kSrssBase;
constexpr std::uint32_t kBg5 = kPwrBgTrim5 - kSrssBase;

}  // namespace

// ---- CPUSS ----------------------------------------------------------------------

Cpuss::Cpuss() : Peripheral(kCpussBase) { reset(); }

void Cpuss::reset() { config_ = 0; }

bool Cpuss::vectorsInRam() const { return (config_ & kCpussConfigVecsInRam) != 0; }

bool Cpuss::read(std::uint32_t offset, Cycles t, Cycles*, std::uint32_t& value) {
  const std::optional<std::uint32_t> v = peek(offset, t);
  if (!v) return false;
  value = *v;
  return true;
}

std::optional<std::uint32_t> Cpuss::peek(std::uint32_t offset, Cycles) const {
  switch (offset) {
    case kConfig: return config_;
    default: return std::nullopt;
  }
}

bool Cpuss::write(std::uint32_t offset, std::uint32_t value, std::uint32_t lane_mask, Cycles) {
  switch (offset) {
    case kConfig: config_ = merge(config_, value, lane_mask); return true;
    default: return false;
  }
}

// ---- SRSS -----------------------------------------------------------------------

Srss::Srss(FaultLatch* faults) : Peripheral(kSrssBase), faults_(faults) { reset(); }

void Srss::reset() { clk_select_ = imo_trim1_ = imo_trim2_ = bg_trim4_ = bg_trim5_ = 0; }

const std::uint32_t* Srss::reg(std::uint32_t offset) const {
  switch (offset) {
    case kSelect: return &clk_select_;
    case kTrim1: return &imo_trim1_;
    case kTrim2: return &imo_trim2_;
    case kBg4: return &bg_trim4_;
    case kBg5: return &bg_trim5_;
    default: return nullptr;
  }
}

bool Srss::read(std::uint32_t offset, Cycles, Cycles*, std::uint32_t& value) {
  const std::uint32_t* r = reg(offset);
  if (r == nullptr) return false;
  value = *r;
  return true;
}

std::optional<std::uint32_t> Srss::peek(std::uint32_t offset, Cycles) const {
  const std::uint32_t* r = reg(offset);
  if (r == nullptr) return std::nullopt;
  return *r;
}

bool Srss::write(std::uint32_t offset, std::uint32_t value, std::uint32_t lane_mask, Cycles) {
  switch (offset) {
    case kSelect: clk_select_ = merge(clk_select_, value, lane_mask); return true;
    case kTrim1: imo_trim1_ = merge(imo_trim1_, value, lane_mask) & kImoTrim1OffsetMask; return true;
    case kTrim2: writeImoFrequency(merge(imo_trim2_, value, lane_mask) & kImoTrim2FreqMask); return true;
    case kBg4: bg_trim4_ = merge(bg_trim4_, value, lane_mask) & kBgTrimMask; return true;
    case kBg5: bg_trim5_ = merge(bg_trim5_, value, lane_mask) & kBgTrimMask; return true;
    default: return false;
  }
}

void Srss::writeImoFrequency(std::uint32_t value) {
  if (value != kImoFreqCode48MHz) {
    faults_->set(FaultKind::Clock,
                 "IMO frequency code " + hex2(static_cast<std::uint8_t>(value)) + " written to CLK_IMO_TRIM2 (" +
                     hex8(kClkImoTrim2) + "): the emulated board runs at 48 MHz only (code " +
                     hex2(static_cast<std::uint8_t>(kImoFreqCode48MHz)) + ")",
                 kClkImoTrim2);
    return;
  }
  if ((clk_select_ & kClkSelectFlashWaitState) == 0) {
    faults_->set(FaultKind::Clock,
                 "IMO raised to 48 MHz without the flash wait state: CLK_SELECT.HALF_EN (bit 18 of " +
                     hex8(kClkSelect) + ") must be set first, the flash needs it above 24 MHz",
                 kClkImoTrim2);
    return;
  }
  imo_trim2_ = value;
}

}  // namespace sim::emu
