// The exception model on its own, against a plain core: the frame, the
// EXC_RETURN values, IPSR, the SP's alignment, priorities, PRIMASK,
// tail-chaining, escalation and lockup, each as the ARMv6-M Architecture
// Reference Manual's pseudo-code (PushStack, ExceptionTaken,
// ExceptionReturn, ExecutionPriority) gives it.
#include "sim/cpu/exception_model.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using namespace armv6m;
using sim::emu::ExceptionModel;
using Kind = ExceptionModel::Outcome::Kind;

// The vector table sits at the bottom of this block and the stack grows down from its top,
// 0x2000'1000, which is one past the last word.
constexpr std::uint32_t kRam = 0x2000'0000;
constexpr std::uint32_t kRamSize = 0x1000;

// Registers and 4 KB of RAM, nothing else: a write outside RAM fails.
class PlainCore final : public sim::emu::ExceptionCore {
 public:
  PlainCore() : ram_(kRamSize / 4, 0) {}
  std::array<std::uint32_t, 16> r{};  // r[13] unused: msp_/psp_
  // Public, so that a test can set up or inspect state directly. PRIMASK has a getter but no
  // setter in this interface: the model reads it, and only a test changes it.
  std::uint32_t apsr_ = 0, ipsr_ = 0, primask_ = 0, control_ = 0, msp_ = 0, psp_ = 0;
  bool thumb_ = true;

  std::uint32_t reg(unsigned n) const override { return r[n]; }
  void setReg(unsigned n, std::uint32_t v) override { r[n] = v; }
  std::uint32_t apsr() const override { return apsr_; }
  void setApsr(std::uint32_t v) override { apsr_ = v; }
  bool thumb() const override { return thumb_; }
  void setThumb(bool t) override { thumb_ = t; }
  std::uint32_t ipsr() const override { return ipsr_; }
  void setIpsr(std::uint32_t v) override { ipsr_ = v; }
  std::uint32_t primask() const override { return primask_; }
  std::uint32_t control() const override { return control_; }
  void setControl(std::uint32_t v) override { control_ = v; }
  std::uint32_t msp() const override { return msp_; }
  std::uint32_t psp() const override { return psp_; }
  void setMsp(std::uint32_t v) override { msp_ = v; }
  void setPsp(std::uint32_t v) override { psp_ = v; }
  // The unsigned subtraction covers both ends with one comparison: an address below RAM, such as
  // 0x1FFF'FFFC, wraps to 0xFFFF'FFFC and is refused like one above it. On failure *v is left as
  // it was.
  bool readWord(std::uint32_t a, std::uint32_t* v) override {
    if (a - kRam >= kRamSize || (a & 3u) != 0) return false;
    *v = ram_[(a - kRam) / 4];
    return true;
  }
  // Same range and alignment rule as readWord. A refused write changes nothing, and its false
  // result is what leads to the lockup in AFrameThatCannotBeWrittenIsLockup.
  bool writeWord(std::uint32_t a, std::uint32_t v) override {
    if (a - kRam >= kRamSize || (a & 3u) != 0) return false;
    ram_[(a - kRam) / 4] = v;
    return true;
  }
  // Direct access for the tests, without the checks of readWord and writeWord: the address must be
  // word-aligned and inside RAM.
  std::uint32_t word(std::uint32_t a) const { return ram_[(a - kRam) / 4]; }
  void setWord(std::uint32_t a, std::uint32_t v) { ram_[(a - kRam) / 4] = v; }

 private:
  std::vector<std::uint32_t> ram_;
};

// A RAM vector table whose entry n is 0x1000 + 0x10 * n with the Thumb bit.
constexpr std::uint32_t handlerOf(std::uint32_t n) { return 0x1000 + 0x10 * n; }

// Every test starts with a new core and model: Thread mode on MSP, nothing active, PRIMASK clear.
class ExceptionModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    model.setVectorTable(kRam);
    // Starts at 1 because entry 0 of a vector table holds the initial SP, not a handler. PendSV,
    // number 14, gets 0x10E1 at offset 0x38.
    for (std::uint32_t n = 1; n < kExceptionCount; ++n) core.setWord(kRam + 4 * n, handlerOf(n) | 1u);
    // A different value in each register lets a test tell from a stacked word which register it
    // came from; R12, for example, holds 0x10C.
    for (unsigned i = 0; i < 13; ++i) core.r[i] = 0x100 + i;
    core.r[14] = 0x0000'0F35;  // LR of the interrupted code
    core.r[15] = 0x0000'0F40;  // the next instruction
    core.apsr_ = 0xA000'0000;  // N and C
    core.msp_ = kRam + 0x1000;
  }
  PlainCore core;
  ExceptionModel model;
};

// ---- Entry -----------------------------------------------------------------------------

struct EntryCase {
  const char* name;
  std::uint32_t sp;        // the SP in use before
  bool handler_mode;       // taken over an active exception (IPSR 15, SysTick)
  bool thread_on_psp;      // CONTROL.SPSEL in Thread mode
  // The SP less 32 bytes, rounded down to a multiple of 8. From offset 0x7FC that is 0x7DC, then
  // 0x7D8.
  std::uint32_t frame;     // where the frame goes
  // Set when the rounding skipped 4 bytes, so that the return knows to add them back to the SP.
  bool align_bit;          // stacked xPSR bit 9
  // The value tells the return where to go: ...F9 to Thread mode on MSP, ...FD to Thread mode on
  // PSP, ...F1 to an outer handler.
  std::uint32_t lr;        // EXC_RETURN
};

// Two fixtures over the same cases, because each is instantiated with its own range: EntryTest
// runs all rows, ThreadReturnTest only those that start in Thread mode.
class EntryTest : public ExceptionModelTest, public ::testing::WithParamInterface<EntryCase> {};
class ThreadReturnTest : public ExceptionModelTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(EntryTest, StacksTheFrameAndEntersTheHandler) {
  const EntryCase& c = GetParam();
  if (c.thread_on_psp) {
    core.control_ = kControlSpsel;
    core.psp_ = c.sp;
    core.msp_ = kRam + 0x1000;
  } else {
    core.msp_ = c.sp;
  }
  // Entering SysTick moves MSP and sets the PC to its handler, so both are set again for the case.
  // LR is left alone, which is why the nested frame must hold SysTick's EXC_RETURN, 0xFFFF'FFF9,
  // instead of 0x0F35.
  if (c.handler_mode) {
    model.setPending(kExcSysTick);
    ASSERT_EQ(model.enter(core, kExcSysTick).kind, Kind::Entered);
    core.msp_ = c.sp;
    core.r[15] = 0x0000'0F40;
  }
  const std::uint32_t irq = kExcIrq0 + 3;
  model.setIrqEnabled(3, true);
  model.setPending(irq);
  // enter is called directly, without asking takeable first. No priorities are set here, so the
  // nested cases test only the stacking, not whether the interrupt may preempt.
  const ExceptionModel::Outcome o = model.enter(core, irq);
  ASSERT_EQ(o.kind, Kind::Entered) << o.why;
  EXPECT_EQ(o.frame, c.frame);
  // R0-R3, R12, LR, the return address, xPSR from the frame's bottom up.
  EXPECT_EQ(core.word(c.frame + 0x00), 0x100u);
  EXPECT_EQ(core.word(c.frame + 0x04), 0x101u);
  EXPECT_EQ(core.word(c.frame + 0x08), 0x102u);
  EXPECT_EQ(core.word(c.frame + 0x0C), 0x103u);
  EXPECT_EQ(core.word(c.frame + 0x10), 0x10Cu);
  EXPECT_EQ(core.word(c.frame + 0x14), c.handler_mode ? 0xFFFF'FFF9u : 0x0000'0F35u);
  EXPECT_EQ(core.word(c.frame + 0x18), 0x0000'0F40u);
  // The stacked word joins the flags, the Thumb bit, the number of the interrupted exception and
  // the alignment bit. For HandlerNested4Aligned that is 0xA000'0000 + 0x0100'0000 + 0x200 + 15 =
  // 0xA100'020F.
  const std::uint32_t xpsr = 0xA000'0000u | kXpsrThumb | (c.handler_mode ? kExcSysTick : 0u) | (c.align_bit ? 1u << 9 : 0u);
  EXPECT_EQ(core.word(c.frame + 0x1C), xpsr);
  // The SP that was in use now points at the frame; the handler runs on MSP.
  EXPECT_EQ(c.thread_on_psp ? core.psp_ : core.msp_, c.frame);
  // Handlers run on MSP, so SPSEL must be clear even when the frame went to the process stack. The
  // return sets it again from EXC_RETURN.
  EXPECT_EQ(core.control_ & kControlSpsel, 0u);
  EXPECT_EQ(core.r[14], c.lr);
  EXPECT_EQ(core.ipsr_, irq);
  EXPECT_EQ(core.r[15], handlerOf(irq));
  EXPECT_TRUE(core.thumb_);
  EXPECT_TRUE(model.active(irq));
  EXPECT_FALSE(model.pending(irq));
}

// The order matters: the first four rows are the Thread-mode ones, and ThreadReturnTest takes
// exactly those by position. A new Thread-mode row needs that range adjusted.
const EntryCase kEntries[] = {
    {"ThreadMsp8Aligned", kRam + 0x800, false, false, kRam + 0x7E0, false, 0xFFFF'FFF9},
    // 4 but not 8 aligned: four more bytes skipped, bit 9 set.
    {"ThreadMsp4Aligned", kRam + 0x7FC, false, false, kRam + 0x7D8, true, 0xFFFF'FFF9},
    {"ThreadPsp", kRam + 0x600, false, true, kRam + 0x5E0, false, 0xFFFF'FFFD},
    {"ThreadPsp4Aligned", kRam + 0x604, false, true, kRam + 0x5E0, true, 0xFFFF'FFFD},
    {"HandlerNested", kRam + 0x700, true, false, kRam + 0x6E0, false, 0xFFFF'FFF1},
    {"HandlerNested4Aligned", kRam + 0x704, true, false, kRam + 0x6E0, true, 0xFFFF'FFF1},
};
INSTANTIATE_TEST_SUITE_P(Frames, EntryTest, ::testing::ValuesIn(kEntries), [](const auto& p) { return std::string(p.param.name); });
// The Thread-mode ones; a return to a handler is NestedReturnGoesBackToTheOuterHandler.
INSTANTIATE_TEST_SUITE_P(Frames, ThreadReturnTest, ::testing::ValuesIn(kEntries, kEntries + 4),
                         [](const auto& p) { return std::string(p.param.name); });

// Entry then return gives back every stacked register, the flags, the
// mode and the SP exactly as they were, alignment padding included.
TEST_P(ThreadReturnTest, ReturnRestoresTheContext) {
  const EntryCase& c = GetParam();
  if (c.thread_on_psp) {
    core.control_ = kControlSpsel;
    core.psp_ = c.sp;
  } else {
    core.msp_ = c.sp;
  }
  // Copied before the entry, since the entry itself changes LR and the PC.
  const auto before = core.r;
  const std::uint32_t msp = core.msp_, psp = core.psp_;
  model.setPending(kExcPendSv);
  ASSERT_EQ(model.enter(core, kExcPendSv).kind, Kind::Entered);
  // Overwrites R0 to R12, so a register that the return fails to restore shows up. R4 to R11 are
  // not in the frame and must keep these values; saving them is the handler's own duty.
  for (unsigned i = 0; i < 13; ++i) core.r[i] = 0xBAD0 + i;  // the handler's own use
  core.apsr_ = 0x4000'0000;
  const ExceptionModel::Outcome o = model.exceptionReturn(core, core.r[14]);
  ASSERT_EQ(o.kind, Kind::Returned) << o.why;
  for (unsigned i : {0u, 1u, 2u, 3u, 12u, 14u, 15u}) EXPECT_EQ(core.r[i], before[i]) << "r" << i;
  for (unsigned i = 4; i < 12; ++i) EXPECT_EQ(core.r[i], 0xBAD0u + i) << "r" << i << " is not in the frame";
  EXPECT_EQ(core.apsr_, 0xA000'0000u);
  EXPECT_EQ(core.ipsr_, 0u);
  EXPECT_EQ(core.msp_, msp);
  EXPECT_EQ(core.psp_, psp);
  EXPECT_EQ(core.control_ & kControlSpsel, c.thread_on_psp ? kControlSpsel : 0u);
  EXPECT_FALSE(model.active(kExcPendSv));
}

// Byte 0x80 gives SysTick priority 2 and 0x40 gives PendSV priority 1, and the lower number wins.
// Returning from PendSV must restore SysTick's PC, R0 and MSP, and leave SysTick active.
TEST_F(ExceptionModelTest, NestedReturnGoesBackToTheOuterHandler) {
  model.setPriorityByte(kExcSysTick, 0x80);
  model.setPriorityByte(kExcPendSv, 0x40);
  model.setPending(kExcSysTick);
  ASSERT_EQ(model.enter(core, kExcSysTick).kind, Kind::Entered);
  // Values set after the first entry, so they can come back only from the second frame, not from
  // the Thread-mode one.
  core.r[15] = 0x0000'1234;  // inside the SysTick handler
  core.r[0] = 0x55;
  const std::uint32_t msp = core.msp_;
  model.setPending(kExcPendSv);
  ASSERT_EQ(model.takeable(0), kExcPendSv) << "priority 1 preempts priority 2";
  ASSERT_EQ(model.enter(core, kExcPendSv).kind, Kind::Entered);
  EXPECT_EQ(core.r[14], kExcReturnHandler);
  core.r[0] = 0x66;
  const ExceptionModel::Outcome o = model.exceptionReturn(core, kExcReturnHandler);
  ASSERT_EQ(o.kind, Kind::Returned) << o.why;
  EXPECT_EQ(core.ipsr_, kExcSysTick);
  EXPECT_EQ(core.r[15], 0x0000'1234u);
  EXPECT_EQ(core.r[0], 0x55u);
  EXPECT_EQ(core.msp_, msp);
  EXPECT_TRUE(model.active(kExcSysTick));
}

// The vector's bit 0 is EPSR.T: clear, the handler's first fetch faults.
TEST_F(ExceptionModelTest, AVectorWithBitZeroClearLeavesThumbClear) {
  // The entry itself still succeeds and the PC takes the address; only the Thumb state shows that
  // the vector is bad.
  core.setWord(kRam + 4 * kExcPendSv, 0x0000'2000);
  model.setPending(kExcPendSv);
  ASSERT_EQ(model.enter(core, kExcPendSv).kind, Kind::Entered);
  EXPECT_FALSE(core.thumb_);
  EXPECT_EQ(core.r[15], 0x0000'2000u);
}

// The second table's SVCall entry is at 0x200 + 4 * 11 = 0x22C. The first table still holds 0x10B1
// for it, so a model that ignored the new base would end up at 0x10B0.
TEST_F(ExceptionModelTest, TheVectorComesFromTheTableInUse) {
  model.setVectorTable(kRam + 0x200);
  core.setWord(kRam + 0x200 + 4 * kExcSvCall, 0x0000'3001);
  ASSERT_EQ(model.raise(core, kExcSvCall, 0).kind, Kind::Entered);
  EXPECT_EQ(core.r[15], 0x0000'3000u);
}

// ---- Priorities and masking ---------------------------------------------------------------

TEST_F(ExceptionModelTest, PriorityBytesKeepTheirTopTwoBits) {
  // Only bits 7 and 6 are kept, giving priorities 0 to 3: 0x7F is stored as 0x40 and reads as
  // priority 1.
  const std::pair<std::uint8_t, std::uint8_t> cases[] = {{0x00, 0x00}, {0x3F, 0x00}, {0x40, 0x40}, {0x7F, 0x40},
                                                         {0x80, 0x80}, {0xC0, 0xC0}, {0xFF, 0xC0}};
  for (auto [written, kept] : cases) {
    model.setPriorityByte(kExcIrq0 + 7, written);
    EXPECT_EQ(model.priorityByte(kExcIrq0 + 7), kept) << int(written);
    EXPECT_EQ(model.priority(kExcIrq0 + 7), kept >> 6);
  }
  // The three fixed priorities are negative, so they rank above the configurable range of 0 to 3.
  EXPECT_EQ(model.priority(kExcReset), -3);
  EXPECT_EQ(model.priority(kExcNmi), -2);
  EXPECT_EQ(model.priority(kExcHardFault), -1);
  model.setPriorityByte(kExcHardFault, 0xC0);
  EXPECT_EQ(model.priority(kExcHardFault), -1) << "fixed";
}

// Two exceptions made pending in the order a, b, with the one that must be chosen. Where the bytes
// are equal, a has the higher number, so picking the first one made pending would fail.
struct OrderCase {
  const char* name;
  std::uint32_t a, b;          // both pending
  std::uint8_t prio_a, prio_b;
  std::uint32_t first;
};

class OrderTest : public ExceptionModelTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(OrderTest, HighestPriorityThenLowestNumber) {
  const OrderCase& c = GetParam();
  // Only interrupts have an enable bit; for a system exception the subtraction would wrap.
  for (std::uint32_t n : {c.a, c.b})
    if (n >= kExcIrq0) model.setIrqEnabled(n - kExcIrq0, true);
  model.setPriorityByte(c.a, c.prio_a);
  model.setPriorityByte(c.b, c.prio_b);
  model.setPending(c.a);
  model.setPending(c.b);
  // With nothing active and PRIMASK clear, the execution priority holds nothing back, so the best
  // pending exception is also the one that can be taken.
  EXPECT_EQ(model.highestPending(), c.first);
  EXPECT_EQ(model.takeable(0), c.first);
}

// Rows where the bytes differ show that priority comes before number: IRQ 5 at 0x40 (priority 1)
// beats IRQ 2 at 0x80 (priority 2). NMI wins with the same byte as IRQ 0, since its priority is
// fixed at -2.
const OrderCase kOrders[] = {
    {"EqualLowerNumberFirst", kExcIrq0 + 5, kExcIrq0 + 2, 0x40, 0x40, kExcIrq0 + 2},
    {"HigherPriorityFirst", kExcIrq0 + 2, kExcIrq0 + 5, 0x80, 0x40, kExcIrq0 + 5},
    {"SysTickBeforeIrqAtEqual", kExcIrq0 + 0, kExcSysTick, 0x00, 0x00, kExcSysTick},
    {"IrqBeforeSysTickWhenHigher", kExcIrq0 + 0, kExcSysTick, 0x00, 0xC0, kExcIrq0 + 0},
    {"PendSvBeforeSysTick", kExcSysTick, kExcPendSv, 0x40, 0x40, kExcPendSv},
    {"NmiBeforeAll", kExcIrq0, kExcNmi, 0x00, 0x00, kExcNmi},
};
INSTANTIATE_TEST_SUITE_P(Pairs, OrderTest, ::testing::ValuesIn(kOrders), [](const auto& p) { return std::string(p.param.name); });

// Pending and enabled are separate states. Enabling the interrupt later is enough to make it
// takeable, without setting it pending again.
TEST_F(ExceptionModelTest, ADisabledInterruptStaysPendingAndIsNotTaken) {
  model.setPending(kExcIrq0 + 4);
  EXPECT_TRUE(model.pending(kExcIrq0 + 4));
  EXPECT_EQ(model.takeable(0), 0u);
  EXPECT_FALSE(model.wakesWfi());
  model.setIrqEnabled(4, true);
  EXPECT_EQ(model.takeable(0), kExcIrq0 + 4);
}

// PRIMASK raises the execution priority to 0. PendSV cannot be higher than that whatever its byte,
// while NMI at -2 can.
TEST_F(ExceptionModelTest, PrimaskHoldsConfigurableExceptionsButNotNmi) {
  model.setPending(kExcPendSv);
  EXPECT_EQ(model.executionPriority(1), 0);
  EXPECT_EQ(model.takeable(1), 0u);
  EXPECT_TRUE(model.wakesWfi()) << "WFI wakes ignoring PRIMASK";
  EXPECT_EQ(model.takeable(0), kExcPendSv);
  model.setPending(kExcNmi);
  EXPECT_EQ(model.takeable(1), kExcNmi);
}

// Nothing preempts at its own priority, only strictly higher.
TEST_F(ExceptionModelTest, EqualPriorityDoesNotPreempt) {
  // Both bytes give priority 1, so PendSV waits behind the active SysTick. Lowering its byte to
  // 0x00 gives priority 0, which preempts at once: the comparison uses the current bytes, not
  // those from when it became pending.
  model.setPriorityByte(kExcSysTick, 0x40);
  model.setPriorityByte(kExcPendSv, 0x40);
  model.setPending(kExcSysTick);
  ASSERT_EQ(model.enter(core, kExcSysTick).kind, Kind::Entered);
  EXPECT_EQ(model.executionPriority(0), 1);
  model.setPending(kExcPendSv);
  EXPECT_EQ(model.takeable(0), 0u);
  model.setPriorityByte(kExcPendSv, 0x00);
  EXPECT_EQ(model.takeable(0), kExcPendSv);
}

// ---- Level lines ----------------------------------------------------------------------------

TEST_F(ExceptionModelTest, ALineHighPendsAgainAfterClearAndAfterReturn) {
  model.setIrqEnabled(20, true);
  model.setLine(20, true);
  EXPECT_TRUE(model.pending(kExcIrq0 + 20));
  model.clearPending(kExcIrq0 + 20);
  EXPECT_TRUE(model.pending(kExcIrq0 + 20)) << "the line is still high";
  // Taking the interrupt clears its pending state although the line is still high; otherwise the
  // handler would be seen as pending again while it runs.
  ASSERT_EQ(model.enter(core, kExcIrq0 + 20).kind, Kind::Entered);
  EXPECT_FALSE(model.pending(kExcIrq0 + 20));
  model.clearPending(kExcIrq0 + 20);
  model.setLine(20, false);
  model.setLine(20, true);  // the handler did not clear the cause
  // Still high at the return: tail-chains into itself.
  const ExceptionModel::Outcome o = model.exceptionReturn(core, core.r[14]);
  EXPECT_EQ(o.kind, Kind::TailChained);
  EXPECT_EQ(o.number, kExcIrq0 + 20);
  // The line goes low before the clear, because a clear under a high line leaves the interrupt
  // pending, as the check above shows before entry. With the cause gone, the return goes back to
  // the interrupted code.
  model.setLine(20, false);
  model.clearPending(kExcIrq0 + 20);
  EXPECT_EQ(model.exceptionReturn(core, core.r[14]).kind, Kind::Returned);
  EXPECT_FALSE(model.pending(kExcIrq0 + 20));
}

// ---- Tail-chaining ---------------------------------------------------------------------------

TEST_F(ExceptionModelTest, APendingExceptionTailChainsOnTheSameFrame) {
  model.setIrqEnabled(1, true);
  model.setIrqEnabled(2, true);
  model.setPending(kExcIrq0 + 1);
  model.setPending(kExcIrq0 + 2);
  // Both interrupts have the same priority, so takeable picks IRQ 1 by its lower number and IRQ 2
  // is left for the chain.
  const ExceptionModel::Outcome first = model.enter(core, model.takeable(0));
  ASSERT_EQ(first.number, kExcIrq0 + 1);
  const std::uint32_t frame = core.msp_;
  // The return starts the next handler on the frame already stacked, so LR must again hold the
  // value for Thread mode on MSP. IRQ 1 stops being active before IRQ 2 runs.
  const ExceptionModel::Outcome chained = model.exceptionReturn(core, kExcReturnThreadMsp);
  ASSERT_EQ(chained.kind, Kind::TailChained) << chained.why;
  EXPECT_EQ(chained.number, kExcIrq0 + 2);
  EXPECT_EQ(chained.frame, frame);
  EXPECT_EQ(core.msp_, frame) << "no unstacking and no new frame";
  EXPECT_EQ(core.r[14], kExcReturnThreadMsp);
  EXPECT_EQ(core.ipsr_, kExcIrq0 + 2);
  EXPECT_EQ(core.r[15], handlerOf(kExcIrq0 + 2));
  EXPECT_FALSE(model.active(kExcIrq0 + 1));
  EXPECT_TRUE(model.active(kExcIrq0 + 2));
  // Only this last return unstacks. The frame is still that of the originally interrupted code, so
  // the PC is 0x0F40 and MSP is back at the top of RAM.
  const ExceptionModel::Outcome back = model.exceptionReturn(core, kExcReturnThreadMsp);
  ASSERT_EQ(back.kind, Kind::Returned);
  EXPECT_EQ(core.r[15], 0x0000'0F40u);
  EXPECT_EQ(core.msp_, kRam + 0x1000u);
}

// What is masked by PRIMASK in the interrupted context is not chained.
TEST_F(ExceptionModelTest, TailChainingHonoursPrimask) {
  model.setPending(kExcSvCall);
  ASSERT_EQ(model.raise(core, kExcSvCall, 0).kind, Kind::Entered);
  // PRIMASK is not part of the frame, so the value the handler set is still in force at the
  // return. PendSV therefore stays pending instead of being chained.
  core.primask_ = 1;  // the handler runs CPSID i
  model.setPending(kExcPendSv);
  EXPECT_EQ(model.exceptionReturn(core, core.r[14]).kind, Kind::Returned);
  EXPECT_TRUE(model.pending(kExcPendSv));
}

// ---- Escalation and lockup -------------------------------------------------------------------

TEST_F(ExceptionModelTest, SvcTakenWhenItsPriorityAllows) {
  const ExceptionModel::Outcome o = model.raise(core, kExcSvCall, 0);
  ASSERT_EQ(o.kind, Kind::Entered);
  EXPECT_EQ(o.number, kExcSvCall);
  EXPECT_FALSE(o.escalated);
  EXPECT_EQ(core.word(o.frame + 0x18), 0x0000'0F40u) << "the return address: after the SVC";
}

// A case of SVCall raised where it may not be allowed to run. The number is compared only when the
// expected kind is Entered; a lockup is checked by its message instead.
struct EscalationCase {
  const char* name;
  std::uint32_t primask;
  std::uint32_t active;   // entered first (0: none)
  std::uint8_t svc_prio;
  Kind kind;
  std::uint32_t number;
};

class EscalationTest : public ExceptionModelTest, public ::testing::WithParamInterface<EscalationCase> {};

TEST_P(EscalationTest, SvcThatCannotBeTaken) {
  const EscalationCase& c = GetParam();
  model.setPriorityByte(kExcSvCall, c.svc_prio);
  // Gives the SysTick handler priority 1, so SVCall at 0x40 equals it and SVCall at 0x00 is
  // higher.
  model.setPriorityByte(kExcSysTick, 0x40);
  if (c.active != 0) {
    model.setPending(c.active);
    ASSERT_EQ(model.enter(core, c.active).kind, Kind::Entered);
  }
  // PRIMASK is passed as an argument here; core.primask_ stays 0 in all these cases.
  const ExceptionModel::Outcome o = model.raise(core, kExcSvCall, c.primask);
  EXPECT_EQ(o.kind, c.kind) << o.why;
  if (c.kind == Kind::Entered) {
    EXPECT_EQ(o.number, c.number);
    // The escalated flag must be set exactly when HardFault was entered in SVCall's place.
    EXPECT_EQ(o.escalated, c.number == kExcHardFault);
  } else {
    EXPECT_NE(o.why.find("SVCall"), std::string::npos) << o.why;
  }
}

// SVCall needs a priority number below the execution priority. With PRIMASK set, 0 is not below 0,
// so HardFault at -1 is entered instead. Inside HardFault (-1) or NMI (-2) even HardFault is not
// high enough, which leaves only lockup.
const EscalationCase kEscalations[] = {
    {"Taken", 0, 0, 0x00, Kind::Entered, kExcSvCall},
    {"MaskedByPrimask", 1, 0, 0x00, Kind::Entered, kExcHardFault},
    {"InAHandlerOfEqualPriority", 0, kExcSysTick, 0x40, Kind::Entered, kExcHardFault},
    {"InAHandlerOfLowerPriority", 0, kExcSysTick, 0x00, Kind::Entered, kExcSvCall},
    {"InHardFault", 0, kExcHardFault, 0x00, Kind::Lockup, 0},
    {"InNmi", 0, kExcNmi, 0x00, Kind::Lockup, 0},
};
INSTANTIATE_TEST_SUITE_P(Cases, EscalationTest, ::testing::ValuesIn(kEscalations),
                         [](const auto& p) { return std::string(p.param.name); });

// HardFault's -1 is still above the 0 that PRIMASK imposes. The model stacks the PC as the caller
// left it, so for a fault r[15] must hold the faulting instruction, and for an SVC the one after
// it.
TEST_F(ExceptionModelTest, AFaultIsAHardFaultEvenUnderPrimask) {
  const ExceptionModel::Outcome o = model.raise(core, kExcHardFault, 1);
  ASSERT_EQ(o.kind, Kind::Entered);
  EXPECT_EQ(o.number, kExcHardFault);
  EXPECT_EQ(core.word(o.frame + 0x18), 0x0000'0F40u) << "the return address: the faulting instruction";
}

// No escalation is left at this level: a second HardFault would need a priority higher than its
// own.
TEST_F(ExceptionModelTest, AFaultInHardFaultIsLockup) {
  ASSERT_EQ(model.raise(core, kExcHardFault, 0).kind, Kind::Entered);
  const ExceptionModel::Outcome o = model.raise(core, kExcHardFault, 0);
  EXPECT_EQ(o.kind, Kind::Lockup);
  EXPECT_NE(o.why.find("while in HardFault"), std::string::npos) << o.why;
}

TEST_F(ExceptionModelTest, AFrameThatCannotBeWrittenIsLockup) {
  // The frame would start at 0x2000'0010 - 0x20 = 0x1FFF'FFF0, which writeWord refuses. The SP
  // must be updated only once stacking has worked, hence the last check.
  core.msp_ = kRam + 0x10;  // the frame would start below RAM
  const ExceptionModel::Outcome o = model.raise(core, kExcSvCall, 0);
  EXPECT_EQ(o.kind, Kind::Lockup);
  EXPECT_NE(o.why.find("cannot be written"), std::string::npos) << o.why;
  EXPECT_EQ(core.msp_, kRam + 0x10u) << "SP untouched";
}

// ---- Bad returns -------------------------------------------------------------------------------

struct BadReturnCase {
  const char* name;
  std::uint32_t exc_return;
  bool nested;
};

class BadReturnTest : public ExceptionModelTest, public ::testing::WithParamInterface<BadReturnCase> {};

// exceptionReturn has to validate the value before touching any state: after a refusal, the
// registers, MSP and IPSR are unchanged and the running exception is still active.
TEST_P(BadReturnTest, IsRefusedWithNothingChanged) {
  const BadReturnCase& c = GetParam();
  model.setPriorityByte(kExcSysTick, 0x80);
  model.setPending(kExcSysTick);
  ASSERT_EQ(model.enter(core, kExcSysTick).kind, Kind::Entered);
  if (c.nested) {
    model.setPending(kExcPendSv);
    ASSERT_EQ(model.enter(core, kExcPendSv).kind, Kind::Entered);
  }
  // Taken after the entries, so the comparison covers the return alone.
  const auto regs = core.r;
  const std::uint32_t msp = core.msp_, ipsr = core.ipsr_;
  const ExceptionModel::Outcome o = model.exceptionReturn(core, c.exc_return);
  EXPECT_EQ(o.kind, Kind::Bad);
  EXPECT_FALSE(o.why.empty());
  EXPECT_EQ(core.r, regs);
  EXPECT_EQ(core.msp_, msp);
  EXPECT_EQ(core.ipsr_, ipsr);
  EXPECT_TRUE(model.active(ipsr));
}

// The first two are not valid return codes at all. The others are valid but do not fit the state:
// a return to a handler needs another active exception, and a return to Thread mode needs none
// besides the one ending.
const BadReturnCase kBadReturns[] = {
    {"NotAnExcReturnValue", 0xFFFF'FFF5, false},
    {"ReservedPattern", 0xFFFF'FFE1, false},
    {"ToHandlerWithNothingElseActive", 0xFFFF'FFF1, false},
    {"ToThreadWithAnotherActive", 0xFFFF'FFF9, true},
};
INSTANTIATE_TEST_SUITE_P(Values, BadReturnTest, ::testing::ValuesIn(kBadReturns),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- Events --------------------------------------------------------------------------------------

TEST_F(ExceptionModelTest, SevOnPendMakesEveryNewPendingAnEvent) {
  // The event comes from the change to pending while SEVONPEND is set. Setting the bit later does
  // not count an interrupt that is already pending, and IRQ 10 makes an event although it is not
  // enabled.
  model.setPending(kExcIrq0 + 9);  // disabled, SEVONPEND clear: no event
  EXPECT_FALSE(model.eventRegister());
  model.setScr(kScrSevOnPend);
  model.setPending(kExcIrq0 + 9);  // already pending: no new event
  EXPECT_FALSE(model.eventRegister());
  model.setPending(kExcIrq0 + 10);
  // Reading the event this way also clears it, so the second call finds none.
  EXPECT_TRUE(model.consumeEvent());
  EXPECT_FALSE(model.consumeEvent());
}

// Interrupt n is exception 16 + n, so 47 is IRQ 31. A number without an exception, such as 7,
// still gets a readable name for messages.
TEST(ExceptionNameTest, NamesEveryKindOfException) {
  EXPECT_EQ(sim::emu::exceptionName(3), "HardFault");
  EXPECT_EQ(sim::emu::exceptionName(11), "SVCall");
  EXPECT_EQ(sim::emu::exceptionName(14), "PendSV");
  EXPECT_EQ(sim::emu::exceptionName(15), "SysTick");
  EXPECT_EQ(sim::emu::exceptionName(16), "IRQ 0");
  EXPECT_EQ(sim::emu::exceptionName(47), "IRQ 31");
  EXPECT_EQ(sim::emu::exceptionName(7), "exception 7 (reserved)");
}

}  // namespace
