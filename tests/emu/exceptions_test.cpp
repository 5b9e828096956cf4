// The Cortex-M0's exceptions on the interpreter, program by program: each
// snippet builds its RAM vector table and switches CPUSS_CONFIG.VECS_IN_RAM
// on as the start-up does, then asks for the exception; the expected
// registers, frames and cycle counts follow from the ARMv6-M Architecture
// Reference Manual (frame, EXC_RETURN, priorities, PRIMASK, WFI/WFE) and
// the Cortex-M0's 16-cycle entry (hw/armv6m/system.h), with the cycle
// table of cortex_m0_cycles.h for the instructions around it.
#include <gtest/gtest.h>

#include <string>

#include "hw/armv6m/system.h"
#include "hw/psoc4/clocks.h"
#include "hw/psoc4/interrupts.h"
#include "hw/psoc4/registers.h"
#include "sim/common/hex.h"
#include "sim/cpu/outside_port.h"
#include "thumb_asm.h"

namespace {

using emutest::ThumbAsm;
using sim::emu::FaultKind;
using sim::emu::StopReason;
using Label = ThumbAsm::Label;

constexpr std::uint32_t kRam = 0x2000'0000;

sim::emu::EmulatorOptions interp() {
  sim::emu::EmulatorOptions o;
  o.engine = sim::emu::EngineKind::Interp;
  o.idle_limit = 0;
  // Every program here ends within a few thousand cycles; an interrupt that
  // never stops being asked for (a flag a wrong model keeps set) must fail
  // the test in a moment, not hold it until ctest's guard.
  o.stop_at = 10 * sim::kCyclesPerMs;
  return o;
}

std::uint32_t ramWord(const std::vector<std::uint8_t>& ram, std::uint32_t a) {
  const std::uint32_t i = a - kRam;
  return ram[i] | ram[i + 1] << 8 | ram[i + 2] << 16 | static_cast<std::uint32_t>(ram[i + 3]) << 24;
}

// The start of every program: r0 = the RAM table's base, the vectors
// written, VECS_IN_RAM set. 5 + 4 per vector instructions... timed below as
// prologueCycles(n): LDR (2), n x (LDR 2 + STR 2), LDR 2, MOVS 1, STR 2.
void prologue(ThumbAsm& a, std::initializer_list<std::pair<unsigned, Label>> vectors) {
  a.ldrLit(0, kRam);  // ldr r0, =0x20000000
  for (auto [n, l] : vectors) a.vector(n, l);
  a.ldrLit(0, psoc4::kCpussConfig);  // ldr r0, =CPUSS_CONFIG
  a.movs(1, 1);                      // movs r1, #1 (VECS_IN_RAM)
  a.str(1, 0, 0);                    // str r1, [r0]
}
constexpr sim::Cycles prologueCycles(unsigned vectors) { return 2 + 4 * vectors + 2 + 1 + 2; }

struct Outcome {
  std::unique_ptr<sim::emu::Emulator> emu;
  sim::emu::RunResult result;
};

Outcome run(const ThumbAsm& a, Label until, sim::emu::EmulatorOptions o = interp()) {
  ThumbAsm copy = a;
  const emutest::Snippet s = copy.finish();
  // The interpreter alone: Unicorn takes no exceptions.
  auto r = emutest::runSnippetOnly(s, copy.offset(until), o);
  return Outcome{std::move(r.emu), r.result};
}

// The run stopped with a fault of this kind whose message holds each text.
void expectFault(const Outcome& r, FaultKind kind, std::initializer_list<const char*> says) {
  ASSERT_TRUE(r.result.fault);
  EXPECT_EQ(r.result.fault->kind, kind);
  for (const char* text : says) {
    EXPECT_NE(r.result.fault->message.find(text), std::string::npos) << r.result.fault->message;
  }
}

void expectEnded(const Outcome& r) {
  ASSERT_FALSE(r.result.fault) << r.result.fault->message;
  EXPECT_EQ(r.result.reason, StopReason::UntilPc);
}

// ---- SysTick -----------------------------------------------------------------------

// RVR 999 (a period of 1000 cycles), TICKINT: the handler counts in r7,
// main waits for ten. The tenth step to zero comes 10 x 1000 cycles after
// the CSR write; then entry (16), ADDS (1), BX LR (3), return (16), and the
// CMP (1) and the B<cond> not taken (1) that leave the loop.
TEST(ExceptionsTest, SysTickCountsTenPeriods) {
  ThumbAsm a;
  Label tick = a.label(), loop = a.label(), end = a.label();
  prologue(a, {{15, tick}});
  a.ldrLit(0, psoc4::kSysTickBase);  // ldr r0, =SYST_CSR       2
  a.ldrLit(1, 999);                  // ldr r1, =999            2
  a.str(1, 0, 4);                    // str r1, [r0, #4] (RVR)  2
  a.movs(1, 7);                      // movs r1, #7             1
  a.str(1, 0, 0);                    // str r1, [r0] (CSR)      2: the counter starts here
  a.cpsie();                         // cpsie i                 1
  a.bind(loop);
  a.cmp(7, 10);                      // cmp r7, #10             1
  a.bne(loop);                       // bne loop                3 taken, 1 not
  a.bind(end);
  a.nop();
  a.bind(tick);
  a.adds(7, 1);  // adds r7, #1
  a.bxLr();      // bx lr
  const Outcome r = run(a, end);
  expectEnded(r);
  EXPECT_EQ(r.emu->reg(7), 10u);
  EXPECT_EQ(r.emu->counters().exceptions, 10u);
  // The last tick is taken at the first boundary at or after it (at most
  // 2 cycles into the 3-cycle BNE); after the return the loop may still
  // finish a taken BNE (3) before the last CMP (1) and BNE not taken (1).
  const sim::Cycles csr = prologueCycles(1) + 2 + 2 + 2 + 1;
  const sim::Cycles tenth = csr + 10 * 1000;
  EXPECT_GE(r.result.end_time, tenth + 16 + 1 + 3 + 16 + 1 + 1);
  EXPECT_LE(r.result.end_time, tenth + 2 + 16 + 1 + 3 + 16 + 3 + 1 + 1);
}

// The ARMv6-M frame on an SP that is 4 but not 8 aligned: four bytes
// skipped, bit 9 of the stacked xPSR set; R0-R3, R12, LR, the return
// address and xPSR from the frame's bottom up; LR = 0xFFFFFFF9; IPSR = 11.
TEST(ExceptionsTest, SvcEntryRegistersAndFrameOnAnSpFourButNotEightAligned) {
  ThumbAsm a;
  Label svc = a.label(), after = a.label(), end = a.label();
  prologue(a, {{11, svc}});
  a.ldrLit(0, 0x2000'0F7C);  // ldr r0, =0x20000F7C
  a.movReg(13, 0);           // mov sp, r0
  a.movs(0, 0x10);           // movs r0, #0x10
  a.movs(1, 0x11);           // movs r1, #0x11
  a.movs(2, 0x12);           // movs r2, #0x12
  a.movs(3, 0x13);           // movs r3, #0x13
  a.ldrLit(4, 0x1C1C);       // ldr r4, =0x1C1C
  a.movReg(12, 4);           // mov r12, r4
  a.ldrLit(4, 0x0E0E);       // ldr r4, =0x0E0E
  a.movReg(14, 4);           // mov lr, r4
  a.movs(4, 0);              // movs r4, #0 (Z set, N clear)
  a.svc(5);                  // svc #5
  a.bind(after);
  a.nop();
  a.bind(svc);
  a.mrs(4, 5);      // mrs r4, ipsr
  a.movReg(5, 14);  // mov r5, lr
  a.mrs(6, 8);      // mrs r6, msp
  a.bind(end);
  a.nop();
  const Outcome r = run(a, end);
  expectEnded(r);
  EXPECT_EQ(r.emu->reg(4), 11u);
  EXPECT_EQ(r.emu->reg(5), 0xFFFF'FFF9u);
  const std::uint32_t frame = 0x2000'0F58;  // (0x20000F7C - 0x20) with bit 2 cleared
  EXPECT_EQ(r.emu->reg(6), frame);
  const std::vector<std::uint8_t> ram = r.emu->ram();
  ThumbAsm copy = a;
  copy.finish();
  const std::uint32_t expect[8] = {0x10, 0x11, 0x12, 0x13, 0x1C1C, 0x0E0E, copy.address(after),
                                   0x4000'0000u | armv6m::kXpsrThumb | armv6m::kFrameAlignBit};
  for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(ramWord(ram, frame + 4 * i), expect[i]) << "frame word " << i;
}

// Two exceptions pending at once, equal priority: the lower number first,
// then the other tail-chained (6 cycles, no unstacking and stacking): entry
// 16, handler 5, tail-chain 6, handler 5, return 16 after CPSIE.
TEST(ExceptionsTest, TwoPendingTailChainInNumberOrder) {
  ThumbAsm a;
  Label pendsv = a.label(), tick = a.label(), end = a.label();
  prologue(a, {{14, pendsv}, {15, tick}});
  a.cpsid();                                                        // cpsid i           1
  a.ldrLit(0, armv6m::kScbIcsr);                                    // ldr r0, =ICSR      2
  a.ldrLit(1, armv6m::kIcsrPendSvSet | armv6m::kIcsrPendStSet);    // ldr r1, =...      2
  a.str(1, 0, 0);                                                   // str r1, [r0]       2
  a.cpsie();                                                        // cpsie i           1: taken after it
  a.nop();                                                          // nop               1, after the return
  a.bind(end);
  a.nop();
  a.bind(pendsv);
  a.lsls(5, 5, 4);  // lsls r5, r5, #4
  a.adds(5, 14);    // adds r5, #14
  a.bxLr();         // bx lr
  a.bind(tick);
  a.lsls(5, 5, 4);  // lsls r5, r5, #4
  a.adds(5, 15);    // adds r5, #15
  a.bxLr();         // bx lr
  const Outcome r = run(a, end);
  expectEnded(r);
  EXPECT_EQ(r.emu->reg(5), 0xEFu) << "PendSV (14) before SysTick (15)";
  EXPECT_EQ(r.emu->counters().exceptions, 2u);
  const sim::Cycles cpsie_end = prologueCycles(2) + 1 + 2 + 2 + 2 + 1;
  EXPECT_EQ(r.result.end_time, cpsie_end + 16 + 5 + 6 + 5 + 16 + 1);
}

// PRIMASK holds a pending PendSV through the instructions after it until
// CPSIE; then it is taken before the next one.
TEST(ExceptionsTest, PrimaskHoldsAnExceptionUntilCpsie) {
  ThumbAsm a;
  Label pendsv = a.label(), end = a.label();
  prologue(a, {{14, pendsv}});
  a.cpsid();                                 // cpsid i
  a.ldrLit(0, armv6m::kScbIcsr);             // ldr r0, =ICSR
  a.ldrLit(1, armv6m::kIcsrPendSvSet);       // ldr r1, =PENDSVSET
  a.str(1, 0, 0);                            // str r1, [r0]
  a.nop();                                   // nop
  a.movReg(4, 5);                            // mov r4, r5: the handler has not run
  a.cpsie();                                 // cpsie i
  a.movReg(3, 5);                            // mov r3, r5: it has
  a.bind(end);
  a.nop();
  a.bind(pendsv);
  a.movs(5, 1);  // movs r5, #1
  a.bxLr();      // bx lr
  const Outcome r = run(a, end);
  expectEnded(r);
  EXPECT_EQ(r.emu->reg(4), 0u);
  EXPECT_EQ(r.emu->reg(3), 1u);
}

// IRQ 0 at priority 2 and IRQ 1 at priority 1, both pending: IRQ 1 first
// although its number is higher; and IRQ 1 pended from inside IRQ 0's
// handler preempts it at once (a nested frame, LR 0xFFFFFFF1).
TEST(ExceptionsTest, PriorityOrdersTwoInterruptsAndTheHigherPreempts) {
  ThumbAsm a;
  Label irq0 = a.label(), irq1 = a.label(), end = a.label();
  prologue(a, {{16, irq0}, {17, irq1}});
  a.cpsid();                               // cpsid i
  a.ldrLit(0, armv6m::kNvicIpr0);          // ldr r0, =NVIC_IPR0
  a.ldrLit(1, 0x0000'4080);                // IRQ0 0x80 (2), IRQ1 0x40 (1)
  a.str(1, 0, 0);                          // str r1, [r0]
  a.ldrLit(0, armv6m::kNvicIser);          // ldr r0, =NVIC_ISER
  a.ldrLit(2, armv6m::kNvicIspr);          // ldr r2, =NVIC_ISPR
  a.movs(1, 3);                            // movs r1, #3
  a.str(1, 0, 0);                          // str r1, [r0] (enable 0, 1)
  a.str(1, 2, 0);                          // str r1, [r2] (pend both)
  a.cpsie();                               // cpsie i
  a.movs(1, 1);                            // movs r1, #1
  a.str(1, 2, 0);                          // str r1, [r2] (pend IRQ 0 alone)
  a.nop();
  a.nop();
  a.bind(end);
  a.nop();
  a.bind(irq0);
  a.lsls(5, 5, 4);  // lsls r5, r5, #4
  a.adds(5, 1);     // adds r5, #1
  a.movs(1, 2);     // movs r1, #2
  a.str(1, 2, 0);   // str r1, [r2] (pend IRQ 1)
  a.lsls(5, 5, 4);  // lsls r5, r5, #4 (after IRQ 1 has run)
  a.adds(5, 3);     // adds r5, #3
  a.bxLr();         // bx lr
  a.bind(irq1);
  a.lsls(5, 5, 4);   // lsls r5, r5, #4
  a.adds(5, 2);      // adds r5, #2
  a.movReg(6, 14);   // mov r6, lr (the last one's: nested)
  a.bxLr();          // bx lr
  const Outcome r = run(a, end);
  expectEnded(r);
  // Both pending: IRQ 1 (2), then IRQ 0 tail-chained (1), which pends IRQ
  // 1: nested (2), back in IRQ 0 (3). Then IRQ 0 alone: 1, 2 nested, 3.
  EXPECT_EQ(r.emu->reg(5), 0x0212'3123u);
  EXPECT_EQ(r.emu->reg(6), 0xFFFF'FFF1u);
}

// The SPI master's transmit interrupt (IRQ 20) on DONE: WFI sleeps until
// the byte's last bit has left the shifter, the handler reads TX_STATUS
// (which clears DONE and drops the line) and returns.
TEST(ExceptionsTest, TheSpiMastersDoneInterruptWakesWfiAtTheBytesEnd) {
  ThumbAsm a;
  Label spi = a.label(), end = a.label();
  const std::uint32_t vec = psoc4::kIrqSpimTx + armv6m::kExcIrq0;
  a.ldrLit(0, kRam + 4 * vec);       // ldr r0, =the vector's slot        2
  a.ldrAddr(1, spi);                 // ldr r1, =handler                  2
  a.str(1, 0, 0);                    // str r1, [r0]                      2
  a.ldrLit(0, psoc4::kCpussConfig);  // ldr r0, =CPUSS_CONFIG             2
  a.movs(1, 1);                      // movs r1, #1                       1
  a.str(1, 0, 0);                    // str r1, [r0]: VECS_IN_RAM         2
  a.ldrLit(0, psoc4::kSpimBase);     // ldr r0, =SPIM                     2
  a.movs(1, 1);                      // movs r1, #1                       1
  a.str(1, 0, 8);                    // str r1, [r0, #8]: CONTROL enable  2
  a.str(1, 0, 12);                   // str r1, [r0, #12]: CLOCK_DIV 1    2
  a.str(1, 0, 16);                   // str r1, [r0, #16]: TX_INT_MASK DONE  2
  a.ldrLit(2, armv6m::kNvicIser);    // ldr r2, =NVIC_ISER                2
  a.ldrLit(3, 1u << psoc4::kIrqSpimTx);  // ldr r3, =1 << 20              2
  a.str(3, 2, 0);                    // str r3, [r2]                      2
  a.cpsie();                         // cpsie i                           1
  a.movs(1, 0x2A);                   // movs r1, #0x2A                    1
  a.str(1, 0, 0);                    // str r1, [r0]: TX_DATA             2: the byte starts
  a.wfi();                           // wfi                               1
  a.nop();                           // nop                               1, after the return
  a.bind(end);
  a.nop();
  a.bind(spi);
  a.ldr(4, 0, 4);  // ldr r4, [r0, #4]: TX_STATUS  2
  a.adds(7, 1);    // adds r7, #1                  1
  a.bxLr();        // bx lr                        3
  const Outcome r = run(a, end);
  expectEnded(r);
  EXPECT_EQ(r.emu->reg(7), 1u) << "one interrupt: DONE cleared by the read";
  EXPECT_NE(r.emu->reg(4) & psoc4::kSpimStatusDone, 0u);
  const sim::Cycles start = 6 + 5 + 9 + 6 + 1 + 1;
  const sim::Cycles byte_end = start + psoc4::spimCyclesPerByte(psoc4::kSpimClockDivBy2);
  EXPECT_EQ(r.result.end_time, byte_end + 16 + 2 + 1 + 3 + 16 + 1);
}

// ---- Faults --------------------------------------------------------------------------

struct FaultCase {
  const char* name;
  void (*body)(ThumbAsm&);  // faults at its last instruction
  unsigned fault_index;     // the faulting instruction, halfwords from the body's start
};

class HardFaultTest : public ::testing::TestWithParam<FaultCase> {};

// The HardFault handler reads IPSR and the stacked return address: the
// faulting instruction itself.
TEST_P(HardFaultTest, EntersTheHandlerWithTheFaultingInstructionStacked) {
  ThumbAsm a;
  Label hard = a.label(), body = a.label(), end = a.label();
  prologue(a, {{3, hard}});
  a.bind(body);
  GetParam().body(a);
  a.nop();
  a.bind(hard);
  a.mrs(4, 5);       // mrs r4, ipsr
  a.ldrSp(5, 0x18);  // ldr r5, [sp, #24]: the stacked PC
  a.bind(end);
  a.nop();
  const Outcome r = run(a, end);
  expectEnded(r);
  EXPECT_EQ(r.emu->reg(4), 3u);
  ThumbAsm copy = a;
  copy.finish();
  EXPECT_EQ(r.emu->reg(5), copy.address(body) + 2 * GetParam().fault_index);
}

const FaultCase kFaults[] = {
    {"Udf", [](ThumbAsm& a) { a.udf(0); }, 0},
    {"UnalignedLoad",
     [](ThumbAsm& a) {
       a.ldrLit(1, kRam + 0x102);  // ldr r1, =0x20000102
       a.ldr(2, 1, 0);             // ldr r2, [r1]: unaligned
     },
     1},
    // SVC with PRIMASK set cannot be taken: it escalates (its return
    // address is the instruction after it).
    {"SvcWhileMasked",
     [](ThumbAsm& a) {
       a.cpsid();   // cpsid i
       a.svc(0);    // svc #0
     },
     2},
    {"UdfWhileMasked",
     [](ThumbAsm& a) {
       a.cpsid();  // cpsid i
       a.udf(1);   // udf #1
     },
     1},
    {"ReadOfNothing",
     [](ThumbAsm& a) {
       a.ldrLit(1, 0x3000'0000);  // ldr r1, =0x30000000
       a.ldr(2, 1, 0);            // ldr r2, [r1]: a bus fault
     },
     1},
    // The System Control Space takes words only (ARMv6-M): a byte or
    // halfword access there is refused by the bus, a HardFault.
    {"ByteReadOfNvic",
     [](ThumbAsm& a) {
       a.ldrLit(1, armv6m::kNvicIpr0);  // ldr r1, =NVIC_IPR0
       a.raw(0x784A);                   // ldrb r2, [r1, #1]
     },
     1},
    {"HalfwordWriteToScb",
     [](ThumbAsm& a) {
       a.ldrLit(1, armv6m::kScbIcsr);  // ldr r1, =ICSR
       a.movs(2, 1);                   // movs r2, #1
       a.raw(0x804A);                  // strh r2, [r1, #2]
     },
     2},
    {"ByteWriteToSysTick",
     [](ThumbAsm& a) {
       a.ldrLit(1, psoc4::kSysTickRvr);  // ldr r1, =SYST_RVR
       a.movs(2, 5);                     // movs r2, #5
       a.raw(0x700A);                    // strb r2, [r1]
     },
     2},
};
INSTANTIATE_TEST_SUITE_P(Faults, HardFaultTest, ::testing::ValuesIn(kFaults),
                         [](const auto& p) { return std::string(p.param.name); });

// The refused store changes nothing: SYST_RVR keeps its power-on 0 and
// ICSR pends nothing; without a handler of its own the run stops, naming
// the access and the rule.
TEST(ExceptionsTest, ANarrowSystemAccessChangesNothingAndWithoutAHandlerStopsNamingIt) {
  ThumbAsm a;
  Label hard = a.label(), end = a.label();
  prologue(a, {{3, hard}});
  a.ldrLit(1, psoc4::kSysTickRvr);  // ldr r1, =SYST_RVR
  a.movs(2, 5);                     // movs r2, #5
  a.raw(0x700A);                    // strb r2, [r1]
  a.nop();
  a.bind(hard);
  a.ldr(3, 1, 0);  // ldr r3, [r1]: RVR as the word reads it
  a.bind(end);
  a.nop();
  const Outcome r = run(a, end);
  expectEnded(r);
  EXPECT_EQ(r.emu->reg(3), 0u) << "the byte never reached RVR";
  EXPECT_EQ(r.emu->debugBoard().peek(psoc4::kSysTickRvr, 0), 0u);

  ThumbAsm b;
  Label stop = b.label();
  b.ldrLit(1, armv6m::kScbIcsr);  // ldr r1, =ICSR (the bootloader's table: no handler of the image)
  b.raw(0x880A);                  // ldrh r2, [r1]
  b.bind(stop);
  b.nop();
  const Outcome f = run(b, stop);
  ASSERT_TRUE(f.result.fault);
  EXPECT_EQ(f.result.fault->kind, FaultKind::Register);
  EXPECT_EQ(f.result.fault->address, armv6m::kScbIcsr);
  EXPECT_NE(f.result.fault->message.find("2-byte read of 0xE000ED04 in the System Control Space, which takes word "
                                         "accesses only"),
            std::string::npos)
      << f.result.fault->message;
}

// ---- Bit 0 clear: ARM state, which the M0 lacks ------------------------------------------

// A BX, BLX or POP {pc} to an even address clears EPSR.T; the instruction
// there faults (INVSTATE), which the M0 takes as a HardFault: the frame
// holds the target as the return address and T clear (ARMv6-M
// BXWritePC, ExceptionTaken). The handler reads IPSR, the stacked PC and
// the stacked xPSR.
// Their HardFault handler: IPSR into r4, the stacked PC into r5 and the
// stacked xPSR into r6; the run ends at `end` right after it.
void frameReader(ThumbAsm& a, Label hard, Label end) {
  a.bind(hard);
  a.mrs(4, 5);       // mrs r4, ipsr                      4
  a.ldrSp(5, 0x18);  // ldr r5, [sp, #24]: the stacked PC   2
  a.ldrSp(6, 0x1C);  // ldr r6, [sp, #28]: the stacked xPSR 2
  a.bind(end);
  a.nop();
}
constexpr sim::Cycles kFrameReaderCycles = 4 + 2 + 2;

struct BranchCase {
  const char* name;
  std::uint16_t branch;   // the encoding, r0 holding the even target
  bool pushed;            // the target goes onto the stack first (POP {pc})
  sim::Cycles cycles;     // from the table: the branch itself
};

class EvenBranchTest : public ::testing::TestWithParam<BranchCase> {};

TEST_P(EvenBranchTest, TakesAHardFaultAtTheTargetWithTClearInTheFrame) {
  const BranchCase& c = GetParam();
  ThumbAsm a;
  Label hard = a.label(), target = a.label(), end = a.label();
  prologue(a, {{3, hard}});
  a.ldrAddr(0, target);        // ldr r0, =target | 1         2
  a.raw(0x3801);               // subs r0, #1: bit 0 clear    1
  if (c.pushed) a.raw(0xB401);  // push {r0}                  2
  a.raw(c.branch);             // bx r0 / blx r0 / pop {pc}
  a.nop();
  a.bind(target);
  a.nop();                     // never runs
  frameReader(a, hard, end);
  const Outcome r = run(a, end);
  expectEnded(r);
  ThumbAsm copy = a;
  copy.finish();
  EXPECT_EQ(r.emu->reg(4), 3u) << "HardFault";
  EXPECT_EQ(r.emu->reg(5), copy.address(target)) << "the target is the return address";
  EXPECT_EQ(r.emu->reg(6) & armv6m::kXpsrThumb, 0u) << "T clear in the frame";
  // The branch's own cycles, then the entry's 16 from the boundary at the target.
  EXPECT_EQ(r.result.end_time, prologueCycles(1) + 2 + 1 + (c.pushed ? 2 : 0) + c.cycles + 16 + kFrameReaderCycles);
}

const BranchCase kEvenBranches[] = {
    {"Bx", 0x4700, false, 3},    // bx r0
    {"Blx", 0x4780, false, 3},   // blx r0
    {"PopPc", 0xBD00, true, 4},  // pop {pc}: 4 + 0 low registers
};
INSTANTIATE_TEST_SUITE_P(Branches, EvenBranchTest, ::testing::ValuesIn(kEvenBranches),
                         [](const auto& p) { return std::string(p.param.name); });

// A vector with bit 0 clear: the entry takes T from it, the handler's
// first instruction faults, and HardFault preempts the handler with the
// handler's address and IPSR in its frame (16 cycles of entry each). In
// HardFault itself the same is lockup.
TEST(ExceptionsTest, AnEvenVectorFaultsAtItsHandlersFirstInstruction) {
  ThumbAsm a;
  Label svc = a.label(), hard = a.label(), end = a.label();
  a.ldrLit(0, kRam);  // ldr r0, =0x20000000              2
  a.vector(3, hard);  // HardFault, odd                   4
  a.ldrAddr(1, svc);  // ldr r1, =svc | 1                 2
  a.raw(0x3901);      // subs r1, #1: the SVCall vector even 1
  a.str(1, 0, 4 * 11);  // str r1, [r0, #44]              2
  a.ldrLit(0, psoc4::kCpussConfig);  // ldr r0, =CPUSS_CONFIG 2
  a.movs(1, 1);                      // movs r1, #1          1
  a.str(1, 0, 0);                    // str r1, [r0]         2
  a.svc(0);                          // svc #0: entry 16, then the fault's 16
  a.nop();
  a.bind(svc);
  a.nop();  // never runs
  frameReader(a, hard, end);
  const Outcome r = run(a, end);
  expectEnded(r);
  ThumbAsm copy = a;
  copy.finish();
  EXPECT_EQ(r.emu->reg(4), 3u);
  EXPECT_EQ(r.emu->reg(5), copy.address(svc));
  EXPECT_EQ(r.emu->reg(6) & armv6m::kIpsrMask, 11u) << "taken in SVCall's handler";
  EXPECT_EQ(r.emu->reg(6) & armv6m::kXpsrThumb, 0u);
  EXPECT_EQ(r.result.end_time, sim::Cycles{2 + 4 + 2 + 1 + 2 + 2 + 1 + 2} + 16 + 16 + kFrameReaderCycles);

  ThumbAsm b;
  Label hard2 = b.label(), stop = b.label();
  b.ldrLit(0, kRam);    // ldr r0, =0x20000000
  b.ldrAddr(1, hard2);  // ldr r1, =hard2 | 1
  b.raw(0x3901);        // subs r1, #1: the HardFault vector even
  b.str(1, 0, 4 * 3);   // str r1, [r0, #12]
  b.ldrLit(0, psoc4::kCpussConfig);  // ldr r0, =CPUSS_CONFIG
  b.movs(1, 1);                      // movs r1, #1
  b.str(1, 0, 0);                    // str r1, [r0]
  b.udf(0);                          // udf #0
  b.bind(stop);
  b.nop();
  b.bind(hard2);
  b.nop();
  expectFault(run(b, stop), FaultKind::Lockup, {"the vector of HardFault is", "in HardFault"});
}

// Without a handler of the image's the run stops as before, naming the
// branch and where it came from.
TEST(ExceptionsTest, AnEvenBranchWithoutAHandlerStopsNamingIt) {
  ThumbAsm a;
  Label target = a.label(), end = a.label();
  a.ldrAddr(0, target);  // ldr r0, =target | 1 (the bootloader's vector table: no handler of the image)
  a.raw(0x3801);         // subs r0, #1
  a.raw(0x4700);         // bx r0
  a.bind(target);
  a.nop();
  a.bind(end);
  a.nop();
  expectFault(run(a, end), FaultKind::ArmState, {"with bit 0 clear from"});
}

// A fault in the HardFault handler: lockup, a stop that says so.
TEST(ExceptionsTest, AFaultInHardFaultIsLockup) {
  ThumbAsm a;
  Label hard = a.label(), end = a.label();
  prologue(a, {{3, hard}});
  a.udf(0);  // udf #0
  a.bind(end);
  a.nop();
  a.bind(hard);
  a.udf(1);  // udf #1, in HardFault
  const Outcome r = run(a, end);
  ASSERT_TRUE(r.result.fault);
  EXPECT_EQ(r.result.fault->kind, FaultKind::Lockup);
  EXPECT_NE(r.result.fault->message.find("lockup"), std::string::npos) << r.result.fault->message;
  EXPECT_NE(r.result.fault->message.find("in HardFault"), std::string::npos) << r.result.fault->message;
}

// A handler that is the start-up's loop forever: the run stops naming the
// exception, as a fault of the program.
TEST(ExceptionsTest, AnExceptionIntoALoopForeverHandlerStopsTheRunNamingIt) {
  ThumbAsm a;
  Label spin = a.label(), end = a.label();
  prologue(a, {{14, spin}});
  a.ldrLit(0, armv6m::kScbIcsr);        // ldr r0, =ICSR
  a.ldrLit(1, armv6m::kIcsrPendSvSet);  // ldr r1, =PENDSVSET
  a.str(1, 0, 0);                       // str r1, [r0]
  a.nop();
  a.bind(end);
  a.nop();
  a.bind(spin);
  a.bSelf();  // b .
  const Outcome r = run(a, end);
  ASSERT_TRUE(r.result.fault);
  EXPECT_EQ(r.result.fault->kind, FaultKind::Exception);
  EXPECT_NE(r.result.fault->message.find("PendSV taken"), std::string::npos) << r.result.fault->message;
  EXPECT_NE(r.result.fault->message.find("exception 14 (PendSV)"), std::string::npos) << r.result.fault->message;
  EXPECT_NE(r.result.fault->message.find("loops forever"), std::string::npos) << r.result.fault->message;
}

// ---- Reset -------------------------------------------------------------------------------

// SYSRESETREQ: the program starts again from its entry with RAM kept (a
// marker it left) and the blocks at power-on (VECS_IN_RAM reads 0 again).
TEST(ExceptionsTest, SysResetReqRestartsWithRamKeptAndBlocksReset) {
  ThumbAsm a;
  Label again = a.label(), end = a.label();
  a.ldrLit(0, kRam + 0x800);           // ldr r0, =0x20000800
  a.ldr(1, 0, 0);                      // ldr r1, [r0]
  a.ldrLit(2, 0x1234'5678);            // ldr r2, =0x12345678
  a.raw(0x4291);                       // cmp r1, r2
  a.beq(again);                        // beq again
  a.str(2, 0, 0);                      // str r2, [r0]: the marker
  a.ldrLit(0, psoc4::kCpussConfig);    // ldr r0, =CPUSS_CONFIG
  a.movs(1, 1);                        // movs r1, #1
  a.str(1, 0, 0);                      // str r1, [r0]: VECS_IN_RAM
  a.ldrLit(0, armv6m::kScbAircr);      // ldr r0, =AIRCR
  a.ldrLit(1, armv6m::kAircrVectKey | armv6m::kAircrSysResetReq);
  a.str(1, 0, 0);                      // str r1, [r0]: reset
  a.bSelf();                           // b .
  a.bind(again);
  a.ldrLit(0, psoc4::kCpussConfig);    // ldr r0, =CPUSS_CONFIG
  a.ldr(3, 0, 0);                      // ldr r3, [r0]
  a.bind(end);
  a.nop();
  const Outcome r = run(a, end);
  expectEnded(r);
  EXPECT_EQ(r.emu->counters().resets, 1u);
  EXPECT_EQ(r.emu->reg(3), 0u);
  EXPECT_EQ(r.emu->reg(2), 0x1234'5678u);
}

// ---- Sleep ---------------------------------------------------------------------------------

// WFI sleeps until the first step of SysTick to zero, RVR + 1 cycles after
// the CSR write; then entry, handler, return, and the instruction after.
TEST(ExceptionsTest, WfiWakesOnTheTickAtItsTime) {
  ThumbAsm a;
  Label tick = a.label(), end = a.label();
  prologue(a, {{15, tick}});
  a.ldrLit(0, psoc4::kSysTickBase);  // ldr r0, =SYST_CSR       2
  a.ldrLit(1, 4799);                 // ldr r1, =4799 (100 us)  2
  a.str(1, 0, 4);                    // str r1, [r0, #4]        2
  a.movs(1, 7);                      // movs r1, #7             1
  a.str(1, 0, 0);                    // str r1, [r0] (CSR)      2: T
  a.cpsie();                         // cpsie i                 1
  a.wfi();                           // wfi                     1, then sleep
  a.nop();                           // nop                     1, after the return
  a.bind(end);
  a.nop();
  a.bind(tick);
  a.adds(7, 1);  // adds r7, #1  1
  a.bxLr();      // bx lr        3
  const Outcome r = run(a, end);
  expectEnded(r);
  EXPECT_EQ(r.emu->reg(7), 1u);
  const sim::Cycles csr = prologueCycles(1) + 2 + 2 + 2 + 1;
  EXPECT_EQ(r.result.end_time, csr + 4800 + 16 + 1 + 3 + 16 + 1);
  EXPECT_GE(r.emu->counters().skipped_cycles, 4800u - 4) << "the sleep is skipped, not run";
}

// With PRIMASK set WFI still wakes on the interrupt, which stays pending
// until CPSIE.
TEST(ExceptionsTest, WfiWakesUnderPrimaskWithoutTakingTheInterrupt) {
  ThumbAsm a;
  Label tick = a.label(), end = a.label();
  prologue(a, {{15, tick}});
  a.cpsid();                         // cpsid i
  a.ldrLit(0, psoc4::kSysTickBase);  // ldr r0, =SYST_CSR
  a.ldrLit(1, 999);                  // ldr r1, =999
  a.str(1, 0, 4);                    // str r1, [r0, #4]
  a.movs(1, 7);                      // movs r1, #7
  a.str(1, 0, 0);                    // str r1, [r0]
  a.wfi();                           // wfi
  a.movReg(4, 7);                    // mov r4, r7: not yet
  a.cpsie();                         // cpsie i
  a.movReg(3, 7);                    // mov r3, r7: now
  a.bind(end);
  a.nop();
  a.bind(tick);
  a.adds(7, 1);  // adds r7, #1
  a.bxLr();      // bx lr
  const Outcome r = run(a, end);
  expectEnded(r);
  EXPECT_EQ(r.emu->reg(4), 0u);
  EXPECT_EQ(r.emu->reg(3), 1u);
}

TEST(ExceptionsTest, WfiNothingCanWakeIsAClearStop) {
  ThumbAsm a;
  Label end = a.label();
  a.cpsie();  // cpsie i
  a.wfi();    // wfi: no timer, no line
  a.bind(end);
  a.nop();
  const Outcome r = run(a, end);
  ASSERT_TRUE(r.result.fault);
  EXPECT_EQ(r.result.fault->kind, FaultKind::SleepForever);
  EXPECT_NE(r.result.fault->message.find("WFI at " + sim::hex8(emutest::kCodeAddr + 2) +
                                         " sleeps with no interrupt that can wake it"),
            std::string::npos)
      << r.result.fault->message;
}

// With an outside looking in (the live view), a sleep or a spin that
// nothing inside can end is one a person's button may end: no fault, the
// run goes on to its time limit, and the outside is looked in at every
// millisecond on the way, in the sleep and between the loop's skips.
class Looks final : public sim::emu::OutsidePort {
 public:
  sim::Cycles lookEvery() const override { return sim::kCyclesPerMs; }
  void look(sim::Cycles t, sim::emu::BoardModel&) override { at.push_back(t); }
  std::vector<sim::Cycles> at;
};

TEST(ExceptionsTest, WithAnOutsideAWaitNothingInsideCanEndLastsToTheTimeLimit) {
  for (const bool sleep : {true, false}) {
    SCOPED_TRACE(sleep ? "WFI" : "b .");
    ThumbAsm a;
    Label end = a.label();
    a.cpsie();  // cpsie i
    if (sleep) {
      a.wfi();  // wfi: no timer, no line
    } else {
      a.bSelf();  // b .: a loop without memory access
    }
    a.bind(end);
    a.nop();
    Looks looks;
    sim::emu::EmulatorOptions o = interp();
    o.outside = &looks;
    const Outcome r = run(a, end, o);
    ASSERT_FALSE(r.result.fault) << r.result.fault->message;
    // (The sleep ends at the limit and the core runs on to the stop address
    // there; the loop ends at the limit.)
    EXPECT_EQ(r.result.end_time, 10 * sim::kCyclesPerMs);
    ASSERT_EQ(looks.at.size(), 10u);
    // On the millisecond grid, each at the loop's next round (3 cycles) at
    // the latest.
    for (std::size_t i = 0; i < looks.at.size(); ++i) {
      EXPECT_GE(looks.at[i], i * sim::kCyclesPerMs) << "look " << i;
      EXPECT_LT(looks.at[i], i * sim::kCyclesPerMs + 3) << "look " << i;
    }
  }
}

// SEV sets the event register: the first WFE takes it and goes on, the
// second has nothing to wait for.
TEST(ExceptionsTest, SevThenWfeGoesOnAndASecondWfeSleepsForever) {
  ThumbAsm a;
  Label end = a.label();
  a.sev();  // sev
  a.wfe();  // wfe: the event is set, cleared, no sleep
  a.movs(4, 1);  // movs r4, #1
  a.wfe();  // wfe: nothing
  a.bind(end);
  a.nop();
  const Outcome r = run(a, end);
  ASSERT_TRUE(r.result.fault);
  EXPECT_EQ(r.result.fault->kind, FaultKind::SleepForever);
  EXPECT_EQ(r.result.fault->pc, emutest::kCodeAddr + 6) << r.result.fault->message;
  EXPECT_EQ(r.emu->reg(4), 1u);
}

// YIELD and NOP are one-cycle hints that run on.
TEST(ExceptionsTest, YieldAndNopRunAsHints) {
  ThumbAsm a;
  Label end = a.label();
  a.yield();     // yield     1
  a.nop();       // nop       1
  a.movs(4, 9);  // movs r4, #9   1
  a.bind(end);
  a.nop();
  const Outcome r = run(a, end);
  expectEnded(r);
  EXPECT_EQ(r.emu->reg(4), 9u);
  EXPECT_EQ(r.result.end_time, 3u);
}

}  // namespace

namespace {

// ---- What Unicorn cannot do, said as such -------------------------------------------

sim::emu::EmulatorOptions unicorn() {
  sim::emu::EmulatorOptions o;
  o.engine = sim::emu::EngineKind::Unicorn;
  o.idle_limit = 0;
  return o;
}

struct HintCase {
  const char* name;
  std::uint16_t opcode;
  const char* mnemonic;
};

class UnicornHintTest : public ::testing::TestWithParam<HintCase> {};

// The stop names the hint at its own address, not the instruction after it.
TEST_P(UnicornHintTest, StopsNamingTheHintItCannotRun) {
  const emutest::Snippet s{{0x2001,              // 00 movs r0, #1
                            GetParam().opcode,   // 02 the hint
                            0x2102,              // 04 movs r1, #2
                            0x46C0, 0x46C0},     // 06 nop; 08 nop
                           {}};
  const auto r = emutest::runSnippetOnly(s, 8, unicorn());
  ASSERT_TRUE(r.result.fault) << "ran on";
  EXPECT_EQ(r.result.fault->kind, FaultKind::Cpu);
  EXPECT_EQ(r.result.fault->pc, emutest::kCodeAddr + 2);
  EXPECT_NE(r.result.fault->message.find(std::string(GetParam().mnemonic) + " at " + sim::hex8(emutest::kCodeAddr + 2)),
            std::string::npos)
      << r.result.fault->message;
  EXPECT_NE(r.result.fault->message.find("--engine interp"), std::string::npos);
}

const HintCase kHints[] = {{"Wfi", 0xBF30, "WFI"}, {"Wfe", 0xBF20, "WFE"}, {"Yield", 0xBF10, "YIELD"}};
INSTANTIATE_TEST_SUITE_P(Hints, UnicornHintTest, ::testing::ValuesIn(kHints),
                         [](const auto& p) { return std::string(p.param.name); });

// Unicorn takes no exceptions: a byte access to SysTick stops the run with
// the bus's refusal.
TEST(UnicornExceptionsTest, ANarrowSystemAccessStopsTheRun) {
  ThumbAsm a;
  Label end = a.label();
  a.ldrLit(1, psoc4::kSysTickCsr);  // ldr r1, =SYST_CSR
  a.raw(0x780A);                    // ldrb r2, [r1]
  a.bind(end);
  a.nop();
  ThumbAsm copy = a;
  const emutest::Snippet s = copy.finish();
  const auto r = emutest::runSnippetOnly(s, copy.offset(end), unicorn());
  ASSERT_TRUE(r.result.fault);
  EXPECT_EQ(r.result.fault->kind, FaultKind::Register);
  EXPECT_NE(r.result.fault->message.find("1-byte read of 0xE000E010: the SysTick's registers take word accesses only"),
            std::string::npos)
      << r.result.fault->message;
}

// SysTick's request on Unicorn would let the program run on without its
// interrupt: the run stops at the next register access after it.
TEST(UnicornExceptionsTest, ATickRequestStopsTheRun) {
  ThumbAsm a;
  Label end = a.label();
  a.ldrLit(0, psoc4::kSysTickBase);  // ldr r0, =SYST_CSR
  a.movs(1, 99);                     // movs r1, #99
  a.str(1, 0, 4);                    // str r1, [r0, #4] (RVR)
  a.movs(1, 7);                      // movs r1, #7
  a.str(1, 0, 0);                    // str r1, [r0] (CSR)
  Label poll = a.label();
  a.bind(poll);
  a.ldr(2, 0, 8);                    // ldr r2, [r0, #8] (CVR): after 100 cycles, the request
  a.b(poll);                         // b poll
  a.bind(end);
  a.nop();
  ThumbAsm copy = a;
  const emutest::Snippet s = copy.finish();
  const auto r = emutest::runSnippetOnly(s, copy.offset(end), unicorn());
  ASSERT_TRUE(r.result.fault);
  EXPECT_EQ(r.result.fault->kind, FaultKind::Cpu);
  EXPECT_NE(r.result.fault->message.find("SysTick asked for its interrupt"), std::string::npos) << r.result.fault->message;
  EXPECT_NE(r.result.fault->message.find("takes no exceptions"), std::string::npos) << r.result.fault->message;
  EXPECT_GE(r.result.end_time, 100u) << "not before the first step to zero";
}

}  // namespace
