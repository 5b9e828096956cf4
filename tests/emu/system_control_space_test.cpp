// The NVIC and SCB registers as the ARMv6-M Architecture Reference Manual
// defines them, each write followed by what the registers and the
// exception model then hold; the faults of the accesses the M0 refuses.
#include "sim/cpu/system_control_space.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "sim/board/bus.h"

namespace {

using namespace armv6m;
using sim::Cycles;
using sim::emu::ExceptionModel;
using sim::emu::FaultKind;

// Stands in for the core behind both register blocks. It only counts the calls and hands out the
// IPSR a test has set, so a reset request changes nothing else and a test can go on using the same
// fixture afterwards.
struct Host final : sim::emu::ScbHost {
  std::uint32_t ipsr = 0;
  int resets = 0;
  int changes = 0;
  std::uint32_t currentIpsr() const override { return ipsr; }
  void resetRequested(Cycles) override { ++resets; }
  void exceptionStateChanged() override { ++changes; }
};

// Both blocks on one bus, sharing one exception model, one host and one fault latch. The order of
// the members matters: nvic, scb and bus are built from the addresses of those above them, and
// members are initialised in the order they are declared.
struct Fixture {
  ExceptionModel model;
  Host host;
  sim::emu::FaultLatch faults;
  sim::emu::Nvic nvic{&model, &host, &faults};
  sim::emu::Scb scb{&model, &host, &faults};
  sim::emu::Bus bus{&faults};
  // Each block is attached at its first register with its window size, so the tests use absolute
  // addresses and the bus finds the block. Only peek, which goes to a block directly, needs an
  // offset.
  Fixture() {
    bus.attach(nvic, {kNvicIser, sim::emu::Nvic::kWindowSize});
    bus.attach(scb, {kScbCpuid, sim::emu::Scb::kWindowSize});
  }
  // A word read at cycle 0. The null pointer means that nobody asks when the value may next
  // change; a test of that calls bus.read itself.
  std::uint32_t rd(std::uint32_t a) { return bus.read(a, 4, 0, nullptr); }
  // In bus.write the value comes before the time, so the last 0 is the cycle. All writes made
  // through here happen at cycle 0, and only the order of the calls separates them.
  void wr(std::uint32_t a, std::uint32_t v) { bus.write(a, 4, v, 0); }
};

// One row: the writes run in order on a fresh fixture, then one register is read back. `holds` is
// nullptr where the register's value alone is enough to check.
struct RegCase {
  const char* name;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> writes;  // address, value
  std::uint32_t address;                                       // then read
  std::uint32_t expect;
  std::function<bool(const ExceptionModel&)> holds;            // and the model
};

class RegisterTest : public ::testing::TestWithParam<RegCase> {};

TEST_P(RegisterTest, WritesThenReads) {
  const RegCase& c = GetParam();
  Fixture f;
  for (auto [a, v] : c.writes) f.wr(a, v);
  // Looked at before the read-back, so a fault here comes from one of the writes. The message is
  // evaluated only when the check fails, that is, when a fault is there to be read.
  EXPECT_FALSE(f.faults) << f.faults.fault()->message;
  EXPECT_EQ(f.rd(c.address), c.expect) << std::hex << c.address;
  // Peek takes an offset into the block's window, and the row does not say which block it means.
  // The NVIC is asked first and the SCB's answer is the fallback; value_or evaluates its argument
  // either way, so for an NVIC address the SCB gets an offset that has wrapped below zero. If
  // neither knows the register the result is ~0u, which no row expects.
  EXPECT_EQ(f.nvic.peek(c.address - kNvicIser, 0).value_or(f.scb.peek(c.address - kScbCpuid, 0).value_or(~0u)), c.expect)
      << "peek agrees";
  // Calling an empty std::function throws, so the rows with nullptr have to be skipped.
  if (c.holds) {
    EXPECT_TRUE(c.holds(f.model));
  }
}

// Four interrupts share a word, the lowest number in the lowest byte: kIpr(7) is 0xE000E41C and
// holds interrupts 28 to 31.
constexpr std::uint32_t kIpr(unsigned n) { return kNvicIpr0 + 4 * n; }

// The model counts exceptions, the NVIC registers count interrupts, and interrupt n is exception
// 16 + n: ISER 0x0010'0001 enables interrupts 0 and 20, so 16 and 36. In ICSR the pending
// exception's number sits from bit 12 up, hence 14u << 12 for PendSV. In VectPendingHighest, IPR0
// 0x4080 gives interrupt 0 priority 2 and interrupt 1 priority 1, and SHPR3 gives PendSV 3; the
// lowest value wins, so the field reads 17.
const RegCase kRegs[] = {
    // Power-on: nothing enabled, pending or raised in priority.
    {"IserAtReset", {}, kNvicIser, 0, nullptr},
    {"IprAtReset", {}, kIpr(7), 0, nullptr},
    {"CpuidIsCortexM0", {}, kScbCpuid, 0x410C'C200, nullptr},
    {"AircrReadsTheKeyStatus", {}, kScbAircr, 0xFA05'0000, nullptr},
    {"CcrReadsStkalignAndUnalignTrp", {}, kScbCcr, 0x0000'0208, nullptr},
    {"IcsrAtReset", {}, kScbIcsr, 0, nullptr},
    // Set and clear words: 1 acts, 0 leaves alone, both read the state.
    {"IserSets", {{kNvicIser, 0x0010'0001}}, kNvicIser, 0x0010'0001,
     [](const ExceptionModel& m) { return m.enabled(16) && m.enabled(36) && !m.enabled(17); }},
    {"IcerReadsTheEnables", {{kNvicIser, 0x0000'00F0}}, kNvicIcer, 0x0000'00F0, nullptr},
    {"IcerClearsOnlyItsOnes", {{kNvicIser, 0x0000'00F0}, {kNvicIcer, 0x0000'0030}}, kNvicIser, 0x0000'00C0, nullptr},
    {"IserZeroesChangeNothing", {{kNvicIser, 0x8000'0000}, {kNvicIser, 0}}, kNvicIser, 0x8000'0000, nullptr},
    {"IsprPends", {{kNvicIspr, 0x0000'0104}}, kNvicIspr, 0x0000'0104,
     [](const ExceptionModel& m) { return m.pending(18) && m.pending(24); }},
    {"IcprReadsThePendings", {{kNvicIspr, 0x0000'0104}}, kNvicIcpr, 0x0000'0104, nullptr},
    {"IcprClears", {{kNvicIspr, 0x0000'0104}, {kNvicIcpr, 0x0000'0004}}, kNvicIspr, 0x0000'0100, nullptr},
    // IPR: a byte an interrupt, only bits [7:6] implemented.
    {"IprKeepsTheTopBits", {{kIpr(1), 0xFFC0'7F3F}}, kIpr(1), 0xC0C0'4000,
     [](const ExceptionModel& m) {
       // The bytes of 0xFFC0'7F3F from the lowest are 3F, 7F, C0, FF. Their top two bits leave 00,
       // 40, C0, C0, which are priorities 0, 1, 3 and 3 for interrupts 4 to 7.
       return m.priority(16 + 4) == 0 && m.priority(16 + 5) == 1 && m.priority(16 + 6) == 3 && m.priority(16 + 7) == 3;
     }},
    {"IprLastWord", {{kIpr(7), 0x8000'0000}}, kIpr(7), 0x8000'0000,
     [](const ExceptionModel& m) { return m.priority(47) == 2; }},
    // SHPR2/3: SVCall, PendSV, SysTick; the other bytes are reserved.
    {"Shpr2", {{kScbShpr2, 0xFFFF'FFFF}}, kScbShpr2, 0xC000'0000,
     [](const ExceptionModel& m) { return m.priority(kExcSvCall) == 3; }},
    {"Shpr3", {{kScbShpr3, 0x40FF'FFFF}}, kScbShpr3, 0x40C0'0000,
     [](const ExceptionModel& m) { return m.priority(kExcSysTick) == 1 && m.priority(kExcPendSv) == 3; }},
    // ICSR: set and clear pairs, the status fields.
    {"PendSvSet", {{kScbIcsr, kIcsrPendSvSet}}, kScbIcsr, kIcsrPendSvSet | (14u << 12),
     [](const ExceptionModel& m) { return m.pending(kExcPendSv); }},
    {"PendSvClear", {{kScbIcsr, kIcsrPendSvSet}, {kScbIcsr, kIcsrPendSvClr}}, kScbIcsr, 0,
     [](const ExceptionModel& m) { return !m.pending(kExcPendSv); }},
    {"PendStSet", {{kScbIcsr, kIcsrPendStSet}}, kScbIcsr, kIcsrPendStSet | (15u << 12), nullptr},
    {"PendStClear", {{kScbIcsr, kIcsrPendStSet}, {kScbIcsr, kIcsrPendStClr}}, kScbIcsr, 0, nullptr},
    {"NmiPendSet", {{kScbIcsr, kIcsrNmiPendSet}}, kScbIcsr, kIcsrNmiPendSet | (2u << 12), nullptr},
    // VECTPENDING names the highest enabled one; ISRPENDING any interrupt.
    {"VectPendingHighest",
     {{kNvicIser, 0x3}, {kIpr(0), 0x0000'4080}, {kNvicIspr, 0x3}, {kScbIcsr, kIcsrPendSvSet}, {kScbShpr3, 0x00C0'0000}},
     kScbIcsr, kIcsrPendSvSet | kIcsrIsrPending | (17u << 12), nullptr},
    {"DisabledIrqIsPendingButNotVectPending", {{kNvicIspr, 0x1}}, kScbIcsr, kIcsrIsrPending, nullptr},
    {"Scr", {{kScbScr, 0xFFFF'FFFF}}, kScbScr, kScrSleepOnExit | kScrSleepDeep | kScrSevOnPend, nullptr},
    // AIRCR without the key is ignored (no reset, no fault).
    {"AircrWithoutTheKey", {{kScbAircr, kAircrSysResetReq}}, kScbAircr, 0xFA05'0000, nullptr},
};
// The row's name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, RegisterTest, ::testing::ValuesIn(kRegs), [](const auto& p) { return std::string(p.param.name); });

TEST(ScbTest, VectActiveIsTheCoresIpsr) {
  Fixture f;
  f.host.ipsr = 15;
  EXPECT_EQ(f.rd(kScbIcsr) & kIcsrVectActiveMask, 15u);
  // Changed with no register write in between: the field must come from the host at each read, not
  // from a copy kept in the block.
  f.host.ipsr = 47;
  EXPECT_EQ(f.rd(kScbIcsr) & kIcsrVectActiveMask, 47u);
}

TEST(ScbTest, SysResetReqWithTheKeyAsksForAReset) {
  Fixture f;
  f.wr(kScbAircr, kAircrVectKey | kAircrSysResetReq);
  EXPECT_EQ(f.host.resets, 1);
  f.wr(kScbAircr, 0xFA05'0000 | kAircrSysResetReq);  // the read-back key is not the write key
  // Still one: a program that reads AIRCR, sets the request bit and writes the word back does not
  // get its reset.
  EXPECT_EQ(f.host.resets, 1);
  EXPECT_FALSE(f.faults);
}

TEST(ScbTest, WritesThatChangeTheStateTellTheCore) {
  Fixture f;
  f.wr(kNvicIser, 1);
  f.wr(kScbIcsr, kIcsrPendSvSet);
  f.wr(kIpr(0), 0x40);
  // One call for each write: an enable, a pending bit and a priority can each change which
  // exception the core should take next.
  EXPECT_EQ(f.host.changes, 3);
}

TEST(ScbTest, PendingReadsCanChangeAtAnyTime) {
  Fixture f;
  // Starts at kNever so that the first read has to bring it down to 101, the cycle after the read.
  Cycles next = sim::emu::kNever;
  f.bus.read(kScbIcsr, 4, 100, &next);
  EXPECT_EQ(next, 101u) << "a poll of ICSR is never a wait nothing can end";
  f.bus.read(kNvicIspr, 4, 100, &next);
  EXPECT_EQ(next, 101u);
  f.bus.read(kNvicIser, 4, 100, &next);
  // `next` still held 101 from the read before, so this passes only if the read stores its own
  // answer and does not just lower the old one.
  EXPECT_EQ(next, sim::emu::kNever) << "only a write changes the enables";
}

// A single write that must be refused. `says` is only a part of the fault's message, so the
// wording around it may change.
struct FaultCase {
  const char* name;
  std::uint32_t address;
  unsigned size;
  std::uint32_t value;
  FaultKind kind;
  const char* says;
};

class RefusedTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(RefusedTest, FaultsNamingTheRegister) {
  const FaultCase& c = GetParam();
  Fixture f;
  // Straight to the bus, because wr always writes a whole word and the size is what some rows are
  // about.
  f.bus.write(c.address, c.size, c.value, 0);
  // An ASSERT, since the lines below dereference the fault and must not run without one.
  ASSERT_TRUE(f.faults) << "accepted";
  EXPECT_EQ(f.faults.fault()->kind, c.kind);
  EXPECT_NE(f.faults.fault()->message.find(c.says), std::string::npos) << f.faults.fault()->message;
  // This counts most for the rows that set and clear at once: had the set bit been taken before
  // the refusal, PendSV or SysTick would now be pending.
  EXPECT_EQ(f.model.pendingSet(), 0u) << "nothing happened";
}

// Register means the address belongs to a register that refuses this access; Unmapped means that
// the address lies in a block's window but has no register. Alignment does not help a narrow
// write: HalfwordWriteToIser starts at the register's own address and is refused all the same.
const FaultCase kRefused[] = {
    {"ByteWriteToIpr", kNvicIpr0 + 1, 1, 0xC0, FaultKind::Register, "word accesses only"},
    {"HalfwordWriteToIcsr", kScbIcsr + 2, 2, 0x1000, FaultKind::Register, "word accesses only"},
    {"HalfwordWriteToIser", kNvicIser, 2, 0x1, FaultKind::Register, "NVIC's registers take word accesses only"},
    {"ByteWriteToShpr3", kScbShpr3 + 3, 1, 0xC0, FaultKind::Register, "SCB's registers take word accesses only"},
    {"CpuidIsReadOnly", kScbCpuid, 4, 0, FaultKind::Register, "SCB's read-only register CPUID at 0xE000ED00"},
    {"CcrIsReadOnly", kScbCcr, 4, 0x200, FaultKind::Register, "SCB's read-only register CCR at 0xE000ED14"},
    {"BothPendSvBits", kScbIcsr, 4, kIcsrPendSvSet | kIcsrPendSvClr, FaultKind::Register, "PENDSVSET and PENDSVCLR"},
    {"BothPendStBits", kScbIcsr, 4, kIcsrPendStSet | kIcsrPendStClr, FaultKind::Register, "PENDSTSET and PENDSTCLR"},
    {"VectClrActive", kScbAircr, 4, kAircrVectKey | kAircrVectClrActive, FaultKind::Register, "VECTCLRACTIVE"},
    // What ARMv6-M leaves out: the second enable word, VTOR, SHPR1, SHCSR.
    {"NoSecondIser", kNvicIser + 4, 4, 1, FaultKind::Unmapped, "no register there"},
    {"NoVtor", 0xE000'ED08, 4, 0x2000'0000, FaultKind::Unmapped, "no register there"},
    {"NoShpr1", 0xE000'ED18, 4, 0, FaultKind::Unmapped, "no register there"},
};
INSTANTIATE_TEST_SUITE_P(Table, RefusedTest, ::testing::ValuesIn(kRefused), [](const auto& p) { return std::string(p.param.name); });

// ARMv6-M gives the System Control Space word accesses only: a byte or
// halfword read is refused as well (it reads 0 and faults), not narrowed to
// its lanes of the word.
TEST(ScbTest, NarrowReadsAreRefusedAtTheirOwnAddress) {
  struct Case {
    std::uint32_t address;
    unsigned size;
    const char* says;
  };
  const Case cases[] = {
      {kNvicIpr0 + 1, 1, "1-byte read of 0xE000E401: the NVIC's registers take word accesses only"},
      {kNvicIspr + 2, 2, "2-byte read of 0xE000E202: the NVIC's"},
      {kScbCpuid, 1, "1-byte read of 0xE000ED00: the SCB's registers take word accesses only"},
      {kScbIcsr + 2, 2, "2-byte read of 0xE000ED06: the SCB's"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    Fixture f;
    // Fills each byte of IPR0, so a read narrowed to the byte at 0xE000E401 would give 0xC0 and
    // the 0 below means something. In the other rows those lanes hold 0 anyway, and the fault is
    // what shows the refusal.
    f.wr(kIpr(0), 0xC0C0'C0C0u);
    EXPECT_EQ(f.bus.read(c.address, c.size, 0, nullptr), 0u);
    ASSERT_TRUE(f.faults);
    EXPECT_EQ(f.faults.fault()->kind, FaultKind::Register);
    // The address as the program gave it, 0xE000E401 for the first row, not rounded down to its
    // word.
    EXPECT_EQ(f.faults.fault()->address, c.address);
    EXPECT_NE(f.faults.fault()->message.find(c.says), std::string::npos) << f.faults.fault()->message;
  }
}

// The debugger's view comes from the tables: every register of ARMv6-M's
// NVIC and SCB that the M0 has, by its name, with the CPU's access.
TEST(ScbTest, TheDebuggerListsEveryRegisterWithItsAccess) {
  Fixture f;
  std::vector<std::string> seen;
  // The casts give both pointers one type, which the braced list needs. The NVIC comes first, and
  // that sets the order of the lines collected.
  for (const sim::emu::Peripheral* p : {static_cast<sim::emu::Peripheral*>(&f.nvic), static_cast<sim::emu::Peripheral*>(&f.scb)}) {
    for (const sim::emu::RegisterInfo& r : p->registers()) {
      char line[64];
      std::snprintf(line, sizeof line, "%08X %s %s", r.address, r.name.c_str(), sim::emu::accessName(r.access));
      seen.emplace_back(line);
    }
  }
  const std::vector<std::string> expected = {
      "E000E100 NVIC_ISER rw", "E000E180 NVIC_ICER rw", "E000E200 NVIC_ISPR rw", "E000E280 NVIC_ICPR rw",
      "E000E400 NVIC_IPR0 rw", "E000E404 NVIC_IPR1 rw", "E000E408 NVIC_IPR2 rw", "E000E40C NVIC_IPR3 rw",
      "E000E410 NVIC_IPR4 rw", "E000E414 NVIC_IPR5 rw", "E000E418 NVIC_IPR6 rw", "E000E41C NVIC_IPR7 rw",
      "E000ED00 CPUID ro",     "E000ED04 ICSR rw",      "E000ED0C AIRCR rw",     "E000ED10 SCR rw",
      "E000ED14 CCR ro",       "E000ED1C SHPR2 rw",     "E000ED20 SHPR3 rw",
  };
  // Compares the order as well as the content, so a register added, renamed, moved or given
  // another access in a block's table has to be changed here too.
  EXPECT_EQ(seen, expected);
}

// A block's reset is its power-on state in the exception model: what its
// registers set is cleared, what the other block's set is left alone.
TEST(ScbTest, EachBlocksResetClearsItsOwnPartOfTheModel) {
  Fixture f;
  f.wr(kNvicIser, 0x0000'0005);
  f.wr(kNvicIspr, 0x0000'0006);
  f.wr(kIpr(2), 0xC000'0040);
  f.wr(kScbShpr3, 0xC080'0000);
  f.wr(kScbScr, kScrSleepOnExit);
  f.wr(kScbIcsr, kIcsrPendSvSet);
  // Pending interrupts and the pending PendSV live in the same model, so this reset must pick out
  // the interrupts' share and cannot simply clear everything.
  f.nvic.reset();
  EXPECT_EQ(f.rd(kNvicIser), 0u);
  EXPECT_EQ(f.rd(kNvicIspr), 0u);
  EXPECT_EQ(f.rd(kIpr(2)), 0u);
  EXPECT_EQ(f.rd(kScbShpr3), 0xC080'0000u) << "the SCB's priorities are its own";
  EXPECT_TRUE(f.model.pending(kExcPendSv));
  f.scb.reset();
  EXPECT_EQ(f.rd(kScbShpr3), 0u);
  EXPECT_EQ(f.rd(kScbScr), 0u);
  // Reads 0 only because the NVIC was reset first: an interrupt still pending would show up here
  // as ISRPENDING.
  EXPECT_EQ(f.rd(kScbIcsr), 0u);
  EXPECT_EQ(f.rd(kScbCpuid), 0x410C'C200u);
  // The latch is looked at once, at the end, and covers each access made above.
  EXPECT_FALSE(f.faults);
}

}  // namespace
