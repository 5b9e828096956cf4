// The emulated Cortex-M0: cycle model, SPI master timing, framing and faults,
// each on a snippet of Thumb code (the mnemonic beside every opcode).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/link/link.h"
#include "snippet.h"

namespace {

using emutest::Snippet;
using sim::LinkEvent;
using sim::emu::StopReason;

// ---- Cycle model ------------------------------------------------------------------

struct CycleCase {
  const char* name;
  Snippet snippet;
  std::uint32_t until;  // offset of the instruction the run stops at
  sim::Cycles cycles;   // Cortex-M0 timings (no flash wait state unless set)
};

class CycleModelTest : public ::testing::TestWithParam<CycleCase> {};

TEST_P(CycleModelTest, CountsTheCortexM0Cycles) {
  const CycleCase& c = GetParam();
  const auto run = emutest::runSnippet(c.snippet, c.until);
  ASSERT_FALSE(run.result.fault) << run.result.fault->message;
  EXPECT_EQ(run.result.reason, StopReason::UntilPc);
  EXPECT_EQ(run.result.end_time, c.cycles);
}

const CycleCase kCycleCases[] = {
    {"AddsIsOneCycle", {{0x3001, 0x3001, 0x3001, 0x46C0}, {}}, 6, 3},  // adds r0,#1 x3; nop
    {"LoadAndStoreAreTwoCycles",
     {{0x2120,   // movs r1, #0x20
       0x0609,   // lsls r1, r1, #24        r1 = 0x20000000
       0x6008,   // str r0, [r1]
       0x680A,   // ldr r2, [r1]
       0x46C0},  // nop
      {}},
     8, 6},
    {"LiteralLoadIsTwoCyclesWithoutWaitState", {{0x4801, 0x46C0, 0x46C0, 0x46C0}, {0x12345678}}, 2, 2},  // ldr r0,=..
    {"BlPushPopPc",
     {{0xF000, 0xF801,  // bl f                  4
       0xE001,          // b done                3
       0xB5F0,          // f: push {r4-r7, lr}   1 + 5
       0xBDF0,          // pop {r4-r7, pc}       4 + 4
       0x46C0},         // done: nop
      {}},
     10, 4 + 6 + 8 + 3},
    {"BranchTakenIsThree", {{0xE000, 0x46C0, 0x46C0}, {}}, 4, 3},  // b +0 over a nop
    {"CondBranchTakenThreeNotTakenOne",
     {{0x2000,   // movs r0, #0   Z set
       0xD000,   // beq skip      taken: 3
       0x46C0,   // nop           (skipped)
       0x2001,   // skip: movs r0, #1   Z clear
       0xD0FD,   // beq skip      not taken: 1
       0x46C0},  // nop
      {}},
     10, 1 + 3 + 1 + 1},
    {"BxIsThree",
     {{0x4678,   // mov r0, pc     r0 = start + 4
       0x3005,   // adds r0, #5    the nop at +8, Thumb bit
       0x4700,   // bx r0
       0x46C0,   // nop (skipped)
       0x46C0},  // nop
      {}},
     8, 1 + 1 + 3},
    {"MulsIsOneCycleFastMultiplier", {{0x2003, 0x2105, 0x4348, 0x46C0}, {}}, 6, 3},  // movs, movs, muls r0,r1
    {"FlashWaitStateOnTakenBranchNotOnLiteral",
     {{0x4802,   // ldr r0, =CLK_SELECT          2
       0x4903,   // ldr r1, =1 << 18             2
       0x6001,   // str r1, [r0]                 2   wait state on from here
       0xE7FF,   // b next                       3 + 1
       0x4A02,   // next: ldr r2, =0x12345678    2   a data read from flash
       0x46C0},  // nop
      {psoc4::kClkSelect, psoc4::kClkSelectFlashWaitState, 0x12345678}},
     10, 2 + 2 + 2 + 4 + 2},
};

INSTANTIATE_TEST_SUITE_P(Snippets, CycleModelTest, ::testing::ValuesIn(kCycleCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(CpuModelTest, RejectsThumb2InstructionsTheM0Lacks) {
  // mov.w r0, #1 runs on an M3 or M33; the Cortex-M0 must fault on it.
  const auto run = emutest::runSnippet({{0xF04F, 0x0001, 0x46C0, 0x46C0}, {}}, 6);
  ASSERT_TRUE(run.result.fault);
  EXPECT_EQ(run.result.fault->kind, sim::emu::FaultKind::Undefined);
  EXPECT_EQ(run.result.fault->pc, emutest::kCodeAddr);
  EXPECT_NE(run.result.fault->message.find("Thumb-2"), std::string::npos) << run.result.fault->message;
}

// ---- SPI master --------------------------------------------------------------------

// D/C driven low (P3 PC strong, DR 0), CS routed to the master's select,
// the master enabled at 24 MHz, then five bytes queued back to back: the
// first goes straight into the shifter, four fill the FIFO.
const Snippet kFiveBytes{{
                             0x480D,  // 00 ldr r0, =SPIM base         2
                             0x4C0E,  // 02 ldr r4, =GPIO port 3       2
                             0x2106,  // 04 movs r1, #6 (strong)       1
                             0x60A1,  // 06 str r1, [r4, #8]  PC       2   D/C low at t=5
                             0x2100,  // 08 movs r1, #0                1
                             0x6021,  // 0a str r1, [r4]      DR       2
                             0x4D0C,  // 0c ldr r5, =HSIOM port 0      2
                             0x490D,  // 0e ldr r1, =DSI on pin 6      2
                             0x6029,  // 10 str r1, [r5]               2
                             0x2101,  // 12 movs r1, #1                1
                             0x6081,  // 14 str r1, [r0, #8]  enable   2
                             0x60C1,  // 16 str r1, [r0, #12] div 2    2
                             0x21A1,  // 18 movs r1, #0xA1             1
                             0x6001,  // 1a str r1, [r0]   byte 1 at t=22
                             0x3101,  // 1c adds r1, #1
                             0x6001,  // 1e str r1, [r0]   byte 2 at t=25
                             0x3101,  // 20 adds r1, #1
                             0x6001,  // 22 str r1, [r0]   byte 3 at t=28
                             0x3101,  // 24 adds r1, #1
                             0x6001,  // 26 str r1, [r0]   byte 4 at t=31
                             0x3101,  // 28 adds r1, #1
                             0x6001,  // 2a str r1, [r0]   byte 5 at t=34
                             0x6842,  // 2c ldr r2, [r0, #4]  status with the FIFO full
                             0x6843,  // 2e wait: ldr r3, [r0, #4]
                             0x06DB,  // 30 lsls r3, r3, #27   idle bit into N
                             0xD5FC,  // 32 bpl wait
                             0x46C0,  // 34 nop
                             0x46C0,  // 36 nop
                         },
                         {psoc4::kSpimBase, psoc4::gpioPort(3), psoc4::hsiomPortSel(0),
                          psoc4::kHsiomDsiGpio << (psoc4::kHsiomBitsPerPin * psoc4::kPinCs.pin)}};

TEST(SpiMasterTest, ShiftsFiveQueuedBytesBackToBackUnderTheLevelsOnThePins) {
  sim::LinkRecorder rec;
  const auto run = emutest::runSnippet(kFiveBytes, 0x34, &rec);
  ASSERT_FALSE(run.result.fault) << run.result.fault->message;
  std::vector<LinkEvent> bytes;
  for (const LinkEvent& e : rec.events)
    if (e.kind == LinkEvent::Kind::Byte) bytes.push_back(e);
  ASSERT_EQ(bytes.size(), 5u);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(bytes[i].byte, 0xA1 + i);
    EXPECT_EQ(bytes[i].time, 22 + 32 * (i + 1));  // last bit of each byte
    EXPECT_FALSE(bytes[i].dc);
    EXPECT_FALSE(bytes[i].cs);  // the master's select is low while it shifts
    EXPECT_EQ(bytes[i].frame, 0u);
  }
  // Status read with four bytes in the FIFO: not "not full", not empty, not idle.
  EXPECT_EQ(run.emu->reg(2), 0u);
  // The select falls as the first byte starts and rises after the last.
  std::vector<std::pair<sim::Cycles, bool>> cs;
  for (const LinkEvent& e : rec.events)
    if (e.kind == LinkEvent::Kind::Line && e.line == sim::Line::CS) cs.emplace_back(e.time, e.level);
  const std::vector<std::pair<sim::Cycles, bool>> expected{{22, false}, {182, true}};
  EXPECT_EQ(cs, expected);
  // The idle wait ends on the first poll after the last bit.
  EXPECT_GE(run.result.end_time, 182u);
  EXPECT_LT(run.result.end_time, 182u + 12u);
}

// A link observer that has seen enough ends the run at the next block: here
// on the first byte, so the other four never reach the link.
TEST(StopRequestTest, AnObserverEndsTheRunAtTheNextBlock) {
  struct StopOnFirstByte final : sim::LinkSink {
    bool stop = false;
    std::vector<LinkEvent> bytes;
    void onEvent(const LinkEvent& e) override {
      if (e.kind != LinkEvent::Kind::Byte) return;
      bytes.push_back(e);
      stop = true;
    }
  } sink;
  sim::emu::EmulatorOptions options;
  options.stop_request = &sink.stop;
  const auto run = emutest::runSnippet(kFiveBytes, 0x34, &sink, options);
  ASSERT_FALSE(run.result.fault) << run.result.fault->message;
  EXPECT_EQ(run.result.reason, StopReason::Requested);
  ASSERT_EQ(sink.bytes.size(), 1u);
  EXPECT_EQ(sink.bytes[0].byte, 0xA1);
  EXPECT_GE(run.result.end_time, sink.bytes[0].time);
  EXPECT_LT(run.result.end_time, 182u);  // before the fifth byte's last bit
}

TEST(SpiMasterTest, DcChangeWhileShiftingIsAFramingFaultAtItsInstruction) {
  const Snippet s{{
                      0x4804,  // 00 ldr r0, =SPIM base
                      0x4C05,  // 02 ldr r4, =GPIO port 3
                      0x2106,  // 04 movs r1, #6
                      0x60A1,  // 06 str r1, [r4, #8]   D/C driven (low)
                      0x2101,  // 08 movs r1, #1
                      0x6081,  // 0a str r1, [r0, #8]   enable
                      0x60C1,  // 0c str r1, [r0, #12]  divide by 2
                      0x6001,  // 0e str r1, [r0]       a byte starts shifting
                      0x6021,  // 10 str r1, [r4]       D/C high under it
                      0x46C0,  // 12 nop
                  },
                  {psoc4::kSpimBase, psoc4::gpioPort(3)}};
  const auto run = emutest::runSnippet(s, 0x12);
  ASSERT_TRUE(run.result.fault);
  EXPECT_EQ(run.result.fault->kind, sim::emu::FaultKind::Framing);
  EXPECT_EQ(run.result.fault->pc, emutest::kCodeAddr + 0x10);
  EXPECT_NE(run.result.fault->message.find("D/C"), std::string::npos) << run.result.fault->message;
}

// ---- Faults ----------------------------------------------------------------------------

struct FaultCase {
  const char* name;
  Snippet snippet;
  sim::emu::FaultKind kind;
  std::uint32_t pc_offset;  // instruction that faults
  const char* text;         // part of the message
  sim::Cycles idle_limit = 10'000 * sim::kCyclesPerMs;
};

class FaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultTest, StopsWithAClearMessageAndThePc) {
  const FaultCase& c = GetParam();
  sim::emu::EmulatorOptions o;
  o.idle_limit = c.idle_limit;
  const auto run = emutest::runSnippet(c.snippet, 0, nullptr, o);
  ASSERT_TRUE(run.result.fault) << "no fault";
  EXPECT_EQ(run.result.reason, StopReason::Fault);
  EXPECT_EQ(run.result.fault->kind, c.kind) << run.result.fault->message;
  EXPECT_EQ(run.result.fault->pc, emutest::kCodeAddr + c.pc_offset) << run.result.fault->message;
  EXPECT_NE(run.result.fault->message.find(c.text), std::string::npos) << run.result.fault->message;
}

const FaultCase kFaultCases[] = {
    {"UndefinedInstruction", {{0x46C0, 0xDE00, 0x46C0, 0x46C0}, {}}, sim::emu::FaultKind::Undefined, 2, "undefined instruction 0xDE00"},
    {"UnmappedPeripheral", {{0x4801, 0x6801, 0x46C0, 0x46C0}, {0x40080000}}, sim::emu::FaultKind::Unmapped, 2, "0x40080000"},
    {"NoRegisterInsideABlock", {{0x4801, 0x6801, 0x46C0, 0x46C0}, {0x400F0014}}, sim::emu::FaultKind::Unmapped, 2, "0x400F0014"},
    {"WriteToFlash", {{0x2000, 0x6000, 0x46C0, 0x46C0}, {}}, sim::emu::FaultKind::FlashWrite, 2, "to flash at 0x00000000"},
    {"UnalignedLoad", {{0x4801, 0x6801, 0x46C0, 0x46C0}, {0x20000001}}, sim::emu::FaultKind::Unaligned, 2, "read of 0x20000001"},
    {"StackBelowRam", {{0x4801, 0x4685, 0xB40F, 0x46C0}, {0x20000004}}, sim::emu::FaultKind::Stack, 4, "below RAM"},
    {"BranchToItself", {{0x46C0, 0xE7FE}, {}}, sim::emu::FaultKind::EndlessLoop, 2, "endless loop"},
    {"PollsARegisterNothingChanges",
     {{0x4802, 0x6801, 0x0709, 0xD5FC, 0x46C0, 0x46C0}, {psoc4::kSpimTxStatus}},  // wait for a byte never sent
     sim::emu::FaultKind::WaitForever, 2, "0x400F0004"},
    {"SpinsWithTheLinkIdle", {{0x3001, 0xE7FD}, {}}, sim::emu::FaultKind::Idle, 0, "idle for 5 ms", 5 * sim::kCyclesPerMs},
    // An app that draws once and then only sleeps and serves its tick is sound on the board: the message
    // names the option that lets such a run go on.
    {"IdleLinkNamesItsLimit", {{0x3001, 0xE7FD}, {}}, sim::emu::FaultKind::Idle, 0,
     "raise the limit with --idle-limit-ms, 0 turns it off", 5 * sim::kCyclesPerMs},
    {"ByteBeforeTheMasterIsEnabled", {{0x4801, 0x6001, 0x46C0, 0x46C0}, {psoc4::kSpimTxData}}, sim::emu::FaultKind::Spi, 2,
     "before it was enabled"},
};

INSTANTIATE_TEST_SUITE_P(Snippets, FaultTest, ::testing::ValuesIn(kFaultCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(StartUpTest, RamIsPoisonedAndSpIsTheBootloaders) {
  // A snippet that only reads a RAM word and SP.
  const Snippet s{{0x2120,   // movs r1, #0x20
                   0x0609,   // lsls r1, r1, #24
                   0x6808,   // ldr r0, [r1]
                   0x466A,   // mov r2, sp
                   0x46C0},  // nop
                  {}};
  const auto run = emutest::runSnippet(s, 8);
  ASSERT_FALSE(run.result.fault) << run.result.fault->message;
  EXPECT_EQ(run.emu->reg(0), sim::emu::kPoisonWord);
  EXPECT_EQ(run.emu->reg(2), sim::emu::kBootloaderStackPointer);
}

}  // namespace
