// The emulator's semihosting calls (the codes and the console: semihosting.h), reached from
// the BKPT exception only.
#include "sim/cpu/emulator.h"

#include <string>

#include "hw/psoc4/memory_map.h"
#include "sim/common/hex.h"

namespace sim::emu {
namespace {

// The program's buffers lie in flash or RAM; a pointer into the peripheral
// blocks would read registers (with their side effects), anything else is
// unmapped.
bool inMemory(std::uint32_t address, std::uint32_t n) {
  const std::uint64_t end = std::uint64_t{address} + n;
  const bool flash = end <= psoc4::kFlashBase + psoc4::kFlashSize;
  const bool ram = address >= psoc4::kSramBase && end <= std::uint64_t{psoc4::kSramBase} + psoc4::kSramSize;
  return flash || ram;
}

std::string opName(std::uint32_t op) {
  switch (op) {
    case kSysWriteC: return "SYS_WRITEC";
    case kSysWrite0: return "SYS_WRITE0";
    case kSysWrite: return "SYS_WRITE";
    case kSysExit: return "SYS_EXIT";
    case kSysExitExtended: return "SYS_EXIT_EXTENDED";
    default: return "operation " + hex8(op);
  }
}

}  // namespace

bool Emulator::semihost(std::uint32_t at) {
  std::uint16_t insn = 0;
  if (!cpu_->read(at, &insn, 2) || insn != kSemihostingBkpt) return false;
  const std::uint32_t op = reg(0);
  const std::uint32_t arg = reg(1);
  auto bad = [&](const std::string& why) {
    fail(FaultKind::Semihosting, "semihosting " + opName(op) + ": " + why, at, std::nullopt);
    return true;
  };
  auto read = [&](std::uint32_t address, void* to, std::uint32_t n) {
    return inMemory(address, n) && cpu_->read(address, to, n);
  };
  auto words = [&](std::uint32_t address, std::uint32_t* to, std::uint32_t n) {
    return (address & 3u) == 0 && read(address, to, 4 * n);
  };
  bool go_on = true;
  auto print = [&](std::string_view text) {
    if (board_.console() != nullptr && !text.empty()) go_on = board_.console()->write(now_, text);
  };
  std::uint32_t result = reg(0);
  switch (op) {
    case kSysWriteC: {
      char c = 0;
      if (!read(arg, &c, 1)) return bad("r1 " + hex8(arg) + " points outside flash and RAM");
      print(std::string_view(&c, 1));
      break;
    }
    case kSysWrite0: {
      std::string text;
      for (std::uint32_t i = 0;; ++i) {
        if (i == kSemihostingMaxString) {
          return bad("no NUL within " + std::to_string(kSemihostingMaxString) + " bytes of " + hex8(arg));
        }
        char c = 0;
        if (!read(arg + i, &c, 1)) return bad("the string at " + hex8(arg) + " runs outside flash and RAM");
        if (c == '\0') break;
        text.push_back(c);
      }
      print(text);
      break;
    }
    case kSysWrite: {
      std::uint32_t block[3] = {};
      if (!words(arg, block, 3)) return bad("r1 " + hex8(arg) + " is not a word-aligned block in flash or RAM");
      const std::uint32_t handle = block[0], buffer = block[1], length = block[2];
      if (handle != 1 && handle != 2) {
        result = length;  // nothing written: only stdout and stderr are open
        break;
      }
      std::string text(length, '\0');
      if (!read(buffer, text.data(), length)) {
        return bad(std::to_string(length) + " bytes at " + hex8(buffer) + " reach outside flash and RAM");
      }
      print(text);
      result = 0;
      break;
    }
    case kSysExit:
    case kSysExitExtended: {
      ProgramExit e;
      // The plain form carries the reason itself, an ADP_Stopped_* code
      // (0x20000 up), which is no address of flash or RAM; otherwise r1
      // points to {reason, exit code}.
      if (op == kSysExit && (arg & 0xFFFF'FF00u) == 0x0002'0000u) {
        e.reason = arg;
      } else {
        std::uint32_t block[2] = {};
        if (!words(arg, block, 2)) return bad("r1 " + hex8(arg) + " is neither a reason code nor a block in flash or RAM");
        e.reason = block[0];
        e.code = block[1];
      }
      exit_ = e;
      stopping_ = true;
      cpu_->stop();
      return true;
    }
    default:
      fail(FaultKind::Bkpt, "BKPT 0xAB with semihosting " + opName(op) + ", which this emulator does not serve", at,
           std::nullopt);
      return true;
  }
  cpu_->setReg(0, result);
  if (!go_on) {
    // The console is full (the run's output limit): the run ends here.
    stop_on_request_ = true;
    stopping_ = true;
    cpu_->stop();
  }
  // Continue after the BKPT, in Thumb state.
  cpu_->setReg(kPc, at + 2);
  return true;
}

}  // namespace sim::emu
