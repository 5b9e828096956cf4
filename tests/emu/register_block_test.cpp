// The register table's rules on a small block made for the test: storage
// with its reserved bits and byte lanes, copies at a stride named by their
// number, read-only and write-only registers, hooks, reset of the registers
// and of the block's own state, and the tables that must not compile.
#include <gtest/gtest.h>

#include <string>

#include "sim/board/bus.h"
#include "sim/board/register_block.h"

namespace {

using sim::Cycles;
using sim::emu::Access;
using sim::emu::FaultKind;
using sim::emu::FaultLatch;
using sim::emu::kNever;
using sim::emu::Register;
using sim::emu::RegisterRead;
using sim::emu::RegisterTable;
using sim::emu::RegisterWrite;

// The state struct handed to RegisterBlock beside the register table: p.reset() puts it back to
// these zeros together with the stored register values. Both test blocks use it; only Probe counts
// reads.
struct ProbeState {
  unsigned written = 0;  // writes through the hook
  unsigned reads = 0;    // CPU reads of COUNT
};

// One row for each kind of register the tests need. PROBE_COUNT's write hook changes state that
// PROBE_STATUS shows, so a test can see from outside whether a hook ran.
class Probe final : public sim::emu::RegisterBlock<Probe, ProbeState> {
 public:
  static constexpr std::uint32_t kBase = 0x4009'0000;
  explicit Probe(FaultLatch* f) : RegisterBlock(kBase, "probe", table(), f) {}
  unsigned written() const { return state_.written; }
  unsigned reads() const { return state_.reads; }

 private:
  // Static, because the constructor calls it while the base is still being built. The rows have
  // static storage and so outlive the call. The last row stands for three registers, at 0x40, 0x50
  // and 0x60, with reset values 1, 2 and 3.
  static RegisterTable<Probe> table() {
    static constexpr Register<Probe> k[] = {
        {.offset = 0x00, .name = "PROBE_CTRL", .reset = 0x12, .reserved = 0xFFFF'0000u},
        {.offset = 0x04, .name = "PROBE_STATUS", .access = Access::ReadOnly, .peek = &Probe::status},
        {.offset = 0x08, .name = "PROBE_TX", .access = Access::WriteOnly},
        {.offset = 0x0C, .name = "PROBE_COUNT", .read = &Probe::readCount, .peek = &Probe::count,
         .write = &Probe::writeCount},
        {.offset = 0x40, .name = "PROBE_CH%_CFG", .count = 3, .stride = 0x10,
         .reset_copy = [](unsigned n) { return n + 1; }},
    };
    static_assert(sim::emu::validRegisterTable<Probe>(k));
    return k;
  }
  // With no read hook on this row, CPU reads and peeks both come here. After one write to
  // PROBE_COUNT it gives 0xC0DE0001.
  std::uint32_t status(const RegisterRead&) const { return 0xC0DE'0000u | state_.written; }
  // The peek side of PROBE_COUNT: the same sum as readCount but without the increment, so looking
  // at it leaves the count alone.
  std::uint32_t count(const RegisterRead& r) const { return r.stored + state_.reads; }
  std::uint32_t readCount(const RegisterRead& r) {
    *r.next_change = r.t + 7;
    // The increment comes first, so a read counts itself: with 0x600 stored, the first read gives
    // 0x601.
    return r.stored + ++state_.reads;
  }
  // w.merged is the stored value with the written lanes replaced. Writing 0x300 through mask
  // 0xFF00 over 0 merges to 0x300, and 0x600 is kept.
  void writeCount(RegisterWrite& w) {
    ++state_.written;
    w.stored = w.merged * 2;  // what the hook keeps is what reads show
  }
};

// The latch is declared before the probe, so it is constructed first and destroyed last; the probe
// is given its address.
struct ProbeTest : ::testing::Test {
  FaultLatch faults;
  Probe p{&faults};
  // Reads at the fixed time 5, which is why the hook's next change is expected at 12. True means
  // the offset belongs to a register, even if the read raised a fault.
  std::uint32_t read(std::uint32_t offset, Cycles* next = nullptr) {
    Cycles ignored = kNever;
    // A value no register here returns, so a read that left v untouched would show.
    std::uint32_t v = 0xDEAD;
    EXPECT_TRUE(p.read(offset, 5, next != nullptr ? next : &ignored, v));
    return v;
  }
};

TEST_F(ProbeTest, StorageKeepsItsLanesAndDropsReservedBits) {
  EXPECT_EQ(read(0x00), 0x12u) << "reset value";
  // Only bits 15..8 are let through: the low byte keeps its reset value 0x12, giving 0xFF12.
  ASSERT_TRUE(p.write(0x00, 0xFFFF'FFFFu, 0x0000'FF00u, 1));
  EXPECT_EQ(read(0x00), 0xFF12u);
  ASSERT_TRUE(p.write(0x00, 0xABCD'0034u, ~0u, 2));
  EXPECT_EQ(read(0x00), 0x0034u) << "bits 31..16 are reserved";
  EXPECT_FALSE(faults);
}

TEST_F(ProbeTest, CopiesSitAtTheirStrideAndAreNamedByNumber) {
  // Offset 0x50 is 0x40 + 1 * 0x10, copy 1, whose reset_copy gives 1 + 1 = 2.
  EXPECT_EQ(read(0x50), 2u) << "each copy's own power-on value";
  ASSERT_TRUE(p.write(0x50, 9, ~0u, 1));
  EXPECT_EQ(read(0x40), 1u);
  EXPECT_EQ(read(0x50), 9u);
  EXPECT_EQ(read(0x60), 3u);
  Cycles next = kNever;
  std::uint32_t v = 0;
  // An offset without a register is answered by false, unlike a refused access to a register,
  // which returns true and sets the latch.
  EXPECT_FALSE(p.read(0x70, 1, &next, v)) << "one past the last copy";
  EXPECT_FALSE(p.read(0x44, 1, &next, v)) << "between copies";
  EXPECT_FALSE(p.peek(0x30, 1).has_value()) << "before the first copy";
  const auto regs = p.registers();
  // Four single registers and three copies, each copy listed on its own, in table order.
  ASSERT_EQ(regs.size(), 7u);
  EXPECT_EQ(regs[4].name, "PROBE_CH0_CFG");
  EXPECT_EQ(regs[5].name, "PROBE_CH1_CFG");
  EXPECT_EQ(regs[5].address, Probe::kBase + 0x50);
  EXPECT_EQ(regs[6].name, "PROBE_CH2_CFG");
}

TEST_F(ProbeTest, ReadOnlyWriteIsAFaultAndChangesNothing) {
  // The write returns true because the offset is a register's; the refusal shows in the latch
  // alone.
  ASSERT_TRUE(p.write(0x04, 0xFFFF'FFFFu, ~0u, 1));
  ASSERT_TRUE(faults);
  EXPECT_EQ(faults.fault()->kind, FaultKind::Register);
  EXPECT_EQ(faults.fault()->address, Probe::kBase + 0x04);
  EXPECT_EQ(faults.fault()->message, "write to the probe's read-only register PROBE_STATUS at 0x40090004");
  EXPECT_EQ(p.peek(0x04, 1), 0xC0DE'0000u);
}

TEST_F(ProbeTest, WriteOnlyReadIsAFaultReadingZeroAndTheDebuggerSeesTheLastWrite) {
  ASSERT_TRUE(p.write(0x08, 0x5A, 0xFF, 1));
  EXPECT_FALSE(faults);
  EXPECT_EQ(p.peek(0x08, 1), 0x5Au);
  // read() starts from 0xDEAD, so the 0 was really delivered by the block.
  EXPECT_EQ(read(0x08), 0u);
  ASSERT_TRUE(faults);
  EXPECT_EQ(faults.fault()->message, "read of the probe's write-only register PROBE_TX at 0x40090008");
}

TEST_F(ProbeTest, HooksSeeTheMergedValueAndPeekHasNoSideEffects) {
  ASSERT_TRUE(p.write(0x0C, 0x0000'0300u, 0x0000'FF00u, 1));
  EXPECT_EQ(p.written(), 1u);
  EXPECT_EQ(p.peek(0x0C, 1), 0x600u);
  EXPECT_EQ(p.peek(0x0C, 1), 0x600u) << "a peek counts no read";
  Cycles next = kNever;
  EXPECT_EQ(read(0x0C, &next), 0x601u);
  EXPECT_EQ(next, 5u + 7u) << "the read hook says when the value changes";
  EXPECT_EQ(p.reads(), 1u);
  // The 1 in the low bits is the single PROBE_COUNT write above, seen through the shared state.
  EXPECT_EQ(read(0x04), 0xC0DE'0001u) << "a read-only register without a read hook reads its peek";
}

TEST_F(ProbeTest, ResetBringsBackRegistersAndState) {
  p.write(0x00, 0x77, ~0u, 1);
  p.write(0x0C, 4, ~0u, 1);
  p.write(0x60, 4, ~0u, 1);
  // Raises the read count to 1, so that the last check would give 9 (stored 8 plus 1) without a
  // reset.
  read(0x0C);
  p.reset();
  EXPECT_EQ(read(0x00), 0x12u);
  EXPECT_EQ(read(0x60), 3u);
  EXPECT_EQ(p.written(), 0u);
  // A peek, because a read would count itself and give 1.
  EXPECT_EQ(p.peek(0x0C, 1), 0u) << "stored 0 and no read since the reset";
}

// A block that takes whole words only (as the Cortex-M0's system registers
// do): on the bus every byte and halfword access, at each lane, is a
// register fault at its own address; the register keeps its value and no
// hook runs. Word accesses go through; the same accesses to a block that
// takes any width reach its lanes.
class WordProbe final : public sim::emu::RegisterBlock<WordProbe, ProbeState> {
 public:
  static constexpr std::uint32_t kBase = 0xE000'E400;
  // The width comes from the test, so one table serves both the word-only and the any-width block.
  WordProbe(FaultLatch* f, sim::emu::AccessWidth width) : RegisterBlock(kBase, "word probe", table(), f, width) {}
  unsigned written() const { return state_.written; }

 private:
  // The four bytes of the reset value differ (0x10, 0x20, 0x40, 0x80 from lane 0 up), so a narrow
  // read shows which lane it reached.
  static RegisterTable<WordProbe> table() {
    static constexpr Register<WordProbe> k[] = {
        {.offset = 0x00, .name = "WORD_A", .reset = 0x8040'2010u, .write = &WordProbe::count},
    };
    static_assert(sim::emu::validRegisterTable<WordProbe>(k));
    return k;
  }
  // Stores the merged value unchanged; its one extra effect is the count, which tells whether a
  // write got as far as the hook.
  void count(RegisterWrite& w) {
    ++state_.written;
    w.stored = w.merged;
  }
};

TEST(WordOnlyBlock, RefusesEveryByteAndHalfwordAccessAtItsOwnAddress) {
  struct Case {
    std::uint32_t offset;
    unsigned size;
    bool write;
    const char* says;
  };
  const Case cases[] = {
      {0, 1, false, "1-byte read of 0xE000E400: the word probe's registers take word accesses only"},
      {1, 1, false, "1-byte read of 0xE000E401"},
      {2, 1, true, "1-byte write to 0xE000E402"},
      {3, 1, true, "1-byte write to 0xE000E403"},
      {0, 2, false, "2-byte read of 0xE000E400"},
      {2, 2, true, "2-byte write to 0xE000E402: the word probe's registers take word accesses only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    // A fresh latch, block and bus for each case, so the fault checked is this case's own.
    FaultLatch faults;
    WordProbe p(&faults, sim::emu::AccessWidth::WordOnly);
    sim::emu::Bus bus(&faults);
    bus.attach(p, {WordProbe::kBase, 4});
    const std::uint32_t a = WordProbe::kBase + c.offset;
    if (c.write) {
      // 0xFF matches no byte of the reset value, so a write that slipped through at any lane would
      // alter the peek below.
      bus.write(a, c.size, 0xFF, 1);
    } else {
      EXPECT_EQ(bus.read(a, c.size, 1, nullptr), 0u);
    }
    ASSERT_TRUE(faults);
    EXPECT_EQ(faults.fault()->kind, FaultKind::Register);
    EXPECT_EQ(faults.fault()->address, a);
    EXPECT_NE(faults.fault()->message.find(c.says), std::string::npos) << faults.fault()->message;
    EXPECT_EQ(p.peek(0, 2), 0x8040'2010u) << "the register keeps its value";
    EXPECT_EQ(p.written(), 0u) << "no hook saw the access";
  }
}

TEST(WordOnlyBlock, TakesWordsAndABlockOfAnyWidthTakesTheSameNarrowAccesses) {
  FaultLatch faults;
  WordProbe word(&faults, sim::emu::AccessWidth::WordOnly);
  WordProbe any(&faults, sim::emu::AccessWidth::Any);
  // Both blocks sit at the same address, so each needs its own bus; the one latch catches a fault
  // from either.
  sim::emu::Bus words(&faults), lanes(&faults);
  words.attach(word, {WordProbe::kBase, 4});
  lanes.attach(any, {WordProbe::kBase, 4});
  words.write(WordProbe::kBase, 4, 0x1234'5678u, 1);
  EXPECT_EQ(words.read(WordProbe::kBase, 4, 2, nullptr), 0x1234'5678u);
  EXPECT_EQ(lanes.read(WordProbe::kBase + 3, 1, 2, nullptr), 0x80u);
  EXPECT_EQ(lanes.read(WordProbe::kBase + 2, 2, 2, nullptr), 0x8040u);
  // Lane 1 goes from 0x20 to 0xAB and the other three bytes stay.
  lanes.write(WordProbe::kBase + 1, 1, 0xAB, 3);
  EXPECT_EQ(any.peek(0, 4), 0x8040'AB10u);
  EXPECT_FALSE(faults) << faults.fault()->message;
  EXPECT_EQ(word.width(), sim::emu::AccessWidth::WordOnly);
  EXPECT_EQ(any.width(), sim::emu::AccessWidth::Any);
}

// Tables the framework refuses at compile time.
struct T {
  // The hooks exist only to give the tables below member pointers of the right types.
  void w(RegisterWrite&) {}
  std::uint32_t r(const RegisterRead&) { return 0; }
};
constexpr Register<T> kMisaligned[] = {{.offset = 0x02, .name = "A"}};
constexpr Register<T> kSameWord[] = {{.offset = 0x00, .name = "A"}, {.offset = 0x00, .name = "B"}};
// The second copy of A% lands on 0x08, where B already is.
constexpr Register<T> kCopyOnAnother[] = {{.offset = 0x00, .name = "A%", .count = 2, .stride = 8},
                                          {.offset = 0x08, .name = "B"}};
// Bits 7..0 are the usable ones, and the reset value sets bit 8.
constexpr Register<T> kResetInReserved[] = {{.offset = 0x00, .name = "A", .reset = 0x100, .reserved = ~0xFFu}};
constexpr Register<T> kCopiesWithoutStride[] = {{.offset = 0x00, .name = "A%", .count = 2}};
// Only bit 0 is usable. Copy 0 resets to 0, which is fine, but copy 1 resets to 2, a reserved bit,
// so the check has to look at each copy's value.
constexpr Register<T> kCopyResetInReserved[] = {
    {.offset = 0x00, .name = "A%", .reserved = ~0x1u, .count = 2, .stride = 4, .reset_copy = [](unsigned n) { return n * 2; }}};
static_assert(!sim::emu::validRegisterTable<T>(kCopyResetInReserved));
// Copies at 0x00 and 0x08 with B between them at 0x04: a stride may leave gaps that other
// registers fill.
constexpr Register<T> kGood[] = {{.offset = 0x00, .name = "A%", .count = 2, .stride = 8}, {.offset = 0x04, .name = "B"}};
static_assert(!sim::emu::validRegisterTable<T>(kMisaligned));
static_assert(!sim::emu::validRegisterTable<T>(kSameWord));
static_assert(!sim::emu::validRegisterTable<T>(kCopyOnAnother));
static_assert(!sim::emu::validRegisterTable<T>(kResetInReserved));
static_assert(!sim::emu::validRegisterTable<T>(kCopiesWithoutStride));
// A hook for the direction the access mode refuses contradicts the row, here and in the next
// table.
constexpr Register<T> kReadOnlyWritten[] = {{.offset = 0x00, .name = "A", .access = Access::ReadOnly, .write = &T::w}};
constexpr Register<T> kWriteOnlyRead[] = {{.offset = 0x00, .name = "A", .access = Access::WriteOnly, .read = &T::r}};
static_assert(!sim::emu::validRegisterTable<T>(kReadOnlyWritten));
static_assert(!sim::emu::validRegisterTable<T>(kWriteOnlyRead));
static_assert(sim::emu::validRegisterTable<T>(kGood));

}  // namespace
