// Framing on the emulated board: a D/C or chip-select change that the panel
// would see under a byte still in flight is a fault at the instruction that
// made it; the same change once the shifter is idle is simply a new level.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "sim/link/link.h"
#include "snippet.h"

namespace {

using emutest::Snippet;

struct FramingCase {
  const char* name;
  Snippet snippet;
  std::uint32_t until;
  const char* fault_mentions;  // nullptr: no fault
  std::uint32_t fault_pc = 0;  // offset of the offending store
};

void PrintTo(const FramingCase& c, std::ostream* os) { *os << c.name; }

class FramingTest : public testing::TestWithParam<FramingCase> {};

TEST_P(FramingTest, FaultsOnlyUnderAByteInFlight) {
  const FramingCase& c = GetParam();
  sim::LinkRecorder rec;
  const auto run = emutest::runSnippet(c.snippet, c.until, &rec);
  if (c.fault_mentions == nullptr) {
    ASSERT_FALSE(run.result.fault) << run.result.fault->message;
    // The byte went out under D/C low, and D/C rose after its last bit.
    sim::Cycles byte_end = 0, dc_high = 0;
    for (const sim::LinkEvent& e : rec.events) {
      if (e.kind == sim::LinkEvent::Kind::Byte) byte_end = e.time;
      if (e.kind == sim::LinkEvent::Kind::Line && e.line == sim::Line::DC && e.level) dc_high = e.time;
    }
    ASSERT_NE(byte_end, 0u);
    EXPECT_GE(dc_high, byte_end);
    return;
  }
  ASSERT_TRUE(run.result.fault);
  EXPECT_EQ(run.result.fault->kind, sim::emu::FaultKind::Framing);
  EXPECT_EQ(run.result.fault->pc, emutest::kCodeAddr + c.fault_pc);
  EXPECT_NE(run.result.fault->message.find(c.fault_mentions), std::string::npos) << run.result.fault->message;
}

const FramingCase kCases[] = {
    {"chip_select_rising_while_shifting",
     {{
          0x4805,  // 00 ldr r0, =SPIM base
          0x4C06,  // 02 ldr r4, =GPIO port 0
          0x4906,  // 04 ldr r1, =strong drive on pin 6
          0x60A1,  // 06 str r1, [r4, #8]   CS driven (low)
          0x2101,  // 08 movs r1, #1
          0x6081,  // 0a str r1, [r0, #8]   enable
          0x60C1,  // 0c str r1, [r0, #12]  divide by 2
          0x6001,  // 0e str r1, [r0]       a byte starts shifting
          0x2240,  // 10 movs r2, #0x40
          0x6022,  // 12 str r2, [r4]       CS high under it
          0x46C0,  // 14 nop
      },
      {psoc4::kSpimBase, psoc4::gpioPort(0), 6u << (psoc4::kGpioPcBitsPerPin * 6)}},
     0x14,
     "CS",
     0x12},
    {"dc_change_once_the_shifter_is_idle",
     {{
          0x4806,  // 00 ldr r0, =SPIM base
          0x4C07,  // 02 ldr r4, =GPIO port 3
          0x2106,  // 04 movs r1, #6
          0x60A1,  // 06 str r1, [r4, #8]   D/C driven (low)
          0x2101,  // 08 movs r1, #1
          0x6081,  // 0a str r1, [r0, #8]   enable
          0x60C1,  // 0c str r1, [r0, #12]  divide by 2
          0x6001,  // 0e str r1, [r0]       a byte starts shifting
          0x6842,  // 10 poll: ldr r2, [r0, #4]   status
          0x06D2,  // 12 lsls r2, r2, #27       idle bit into N
          0xD5FC,  // 14 bpl poll
          0x6021,  // 16 str r1, [r4]       D/C high, the byte is out
          0x46C0,  // 18 nop
      },
      {psoc4::kSpimBase, psoc4::gpioPort(3)}},
     0x18,
     nullptr},
};

INSTANTIATE_TEST_SUITE_P(Snippets, FramingTest, testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
