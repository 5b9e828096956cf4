// The ARMv6-M interpreter against Unicorn, instruction by instruction
// (lockstep.h): a table of instructions with the operands that reach the
// corners of their pseudo-code (carry and overflow out of AddWithCarry,
// shifts by 0, 1, 31, 32, 33 and 256, every condition code, loads that
// sign-extend, multiple-register transfers with the base in the list),
// random programs over random register states, and the real images (both
// demos, the test images, the hostile programs) from their reset handler.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "sim/cpu/elf_image.h"
#include "tests/emu/lockstep.h"

namespace {

namespace fs = std::filesystem;
using lockstep::kRamBase;
using lockstep::kWindowBase;

constexpr std::uint32_t kCode = 0x100;

std::vector<std::uint8_t> flashWith(const std::vector<std::uint16_t>& code, std::uint32_t at = kCode) {
  std::vector<std::uint8_t> f(lockstep::kFlashSize, 0);
  for (std::size_t i = 0; i < code.size(); ++i) {
    f[at + 2 * i] = static_cast<std::uint8_t>(code[i]);
    f[at + 2 * i + 1] = static_cast<std::uint8_t>(code[i] >> 8);
  }
  // Literal words for LDR [pc] in the cases: a pattern after the code.
  for (std::uint32_t a = 0x800; a < 0x900; ++a) f[a] = static_cast<std::uint8_t>(a * 13 + 1);
  return f;
}

// ---- One instruction from chosen states ----------------------------------------------

struct InsnCase {
  const char* name;
  std::vector<std::uint16_t> code;  // run until the last one has run or the code faults
};

// Register states every table case runs from: operands at the corners of
// the arithmetic, pointers into RAM, the window and flash.
const std::array<std::uint32_t, 15> kStates[] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, kRamBase + 0x800, 0xFFFF'FFFF},
    {0x7FFF'FFFF, 1, 0x8000'0000, 0xFFFF'FFFF, 31, 32, 33, 256, 0x8000'0000, 0x7FFF'FFFF, 1, 0, 0xFFFF'FFFF,
     kRamBase + 0x400, 0x0000'0201},
    {kRamBase + 0x10, kRamBase + 0x20, 4, 0xFFFF'FFFC, kWindowBase + 8, 0x8000'0000, 1, 0x1F, 0x0101'0101,
     kRamBase + 0x100, 0xFFFF'FF80, kRamBase + 0x40, 0x12, kRamBase + 0xFF0, kCode | 1u},
    {0xFFFF'FFFF, 0xFFFF'FFFF, 0x8000'0001, 0x0000'8080, 0x0000'0081, kRamBase + 0x201, kRamBase + 0x202, 0x21,
     0xDEAD'BEEF, kRamBase, kRamBase + 0x100, 0x8000'0000, 0x7FFF'FFFF, kRamBase + 0x808, 0xFFFF'FFF1},
};
const std::uint32_t kFlags[] = {0x0000'0000u, 0x2000'0000u, 0x6000'0000u, 0x9000'0000u, 0xF000'0000u, 0x5000'0000u};

class LockstepInsnTest : public ::testing::TestWithParam<InsnCase> {};

TEST_P(LockstepInsnTest, BothEnginesAgreeFromEveryState) {
  const InsnCase& c = GetParam();
  for (std::size_t s = 0; s < std::size(kStates); ++s) {
    for (std::uint32_t flags : kFlags) {
      lockstep::Machine m(flashWith(c.code), 0xDEAD'BEEF, kRamBase + 0x800);
      ASSERT_EQ(m.error(), "");
      m.setRegs(kStates[s], flags);
      const std::string diff = m.run(kCode, static_cast<unsigned>(c.code.size()) + 1);
      EXPECT_EQ(diff, "") << c.name << " from state " << s << " with flags " << sim::hex8(flags);
    }
  }
}

const InsnCase kInsns[] = {
    {"LslsImm", {0x0040, 0x07C9, 0x0012}},          // lsls r0,r0,#1; lsls r1,r1,#31; lsls r2,r2,#0 (movs)
    {"LsrsImm", {0x0840, 0x0FC9, 0x0812}},          // lsrs r0,r0,#1; lsrs r1,r1,#31; lsrs r2,r2,#32
    {"AsrsImm", {0x1040, 0x17C9, 0x1012}},          // asrs r0,r0,#1; asrs r1,r1,#31; asrs r2,r2,#32
    {"AddsSubsReg", {0x1888, 0x1A51, 0x1A9B}},      // adds r0,r1,r2; subs r1,r2,r1; subs r3,r3,r2
    {"AddsSubsImm3", {0x1DC0, 0x1FC9, 0x1E52}},     // adds r0,r0,#7; subs r1,r1,#7; subs r2,r2,#1
    {"MovsCmpAddsSubsImm8", {0x20FF, 0x2980, 0x32FF, 0x3B01, 0x2800}},  // movs, cmp, adds, subs, cmp #0
    {"LogicalOps", {0x4008, 0x4051, 0x439A, 0x4313, 0x43E4, 0x4225}},  // ands eors bics orrs mvns tst
    {"ShiftByRegister", {0x4088, 0x40D1, 0x411A, 0x41E3, 0x40BC, 0x40FD}},  // lsls lsrs asrs rors, by r1 r2 r3 r4 r7
    {"ShiftByRegisterCorners", {0x40A8, 0x40A9, 0x40EA, 0x40EB, 0x412C, 0x41ED}},  // by r5 (32, 33...)
    {"AdcsSbcs", {0x4148, 0x4191, 0x41DA, 0x415B}},  // adcs r0,r1; sbcs r1,r2; sbcs r2,r3; adcs r3,r3
    {"RsbsCmpCmn", {0x4248, 0x4288, 0x42D1, 0x42C8}},  // rsbs r0,r1,#0; cmp r0,r1; cmn r1,r2; cmn r0,r1
    {"Muls", {0x4348, 0x4351, 0x435B}},              // muls r0,r1,r0; muls r1,r2,r1; muls r3,r3,r3
    {"HighRegisters", {0x4440, 0x4681, 0x4548, 0x44C3, 0x46A4, 0x4653}},  // add r0,r8; mov r9,r0; cmp r8,r9; add r11,r8; mov r12,r4; mov r3,r10
    {"StackPointerArithmetic", {0xB082, 0xB001, 0xA901, 0x4468, 0x466B, 0x44EB}},  // sub sp; add sp; add r1,sp,#4; add r0,sp; mov r3,sp; add r11,sp
    {"AdrAndLiteral", {0xA0FF, 0x4900, 0x4AFF}},    // adr r0,#1020; ldr r1,[pc,#0]; ldr r2,[pc,#1020]
    {"ExtendAndReverse", {0xB208, 0xB251, 0xB29A, 0xB2E3, 0xBA0C, 0xBA55, 0xBADE}},  // sxth sxtb uxth uxtb rev rev16 revsh
    {"ReverseUndefined", {0xBA88}},                 // 0xBA80-0xBABF: undefined
    {"LoadStoreImmediate", {0x6048, 0x6849, 0x7048, 0x7849, 0x8048, 0x8849}},  // str/ldr, strb/ldrb, strh/ldrh [r1, #..]
    {"LoadStoreRegister", {0x5088, 0x5889, 0x5488, 0x5C89, 0x5288, 0x5A89, 0x568A, 0x5E8B}},  // str ldr strb ldrb strh ldrh ldrsb ldrsh [r1,r2]
    {"LoadStoreSp", {0x9001, 0x9901, 0x90FF, 0x9AFF}},  // str r0,[sp,#4]; ldr r1,[sp,#4]; str r0,[sp,#1020]; ldr r2,[sp,#1020]
    {"PushPop", {0xB5FF, 0xBCFF, 0xB401, 0xBC02}},   // push {r0-r7,lr}; pop {r0-r7}; push {r0}; pop {r1}
    {"PopPc", {0xB500, 0xF000, 0xF801, 0xBD00, 0x46C0}},  // push {lr}; bl f; f: pop {pc}
    {"StmLdm", {0xC00E, 0xC80E, 0xC103, 0xC903}},    // stm r0!,{r1-r3}; ldm r0!,{r1-r3}; stm r1!,{r0,r1}; ldm r1,{r0,r1}
    {"LdmBaseInList", {0xC807, 0xCA0F}},             // ldm r0,{r0-r2}; ldm r2,{r0-r3}
    {"CondBranches", {0xD000, 0xD100, 0xD200, 0xD300, 0xD400, 0xD500, 0xD600, 0xD700, 0xD800, 0xD900, 0xDA00,
                      0xDB00, 0xDC00, 0xDD00, 0x46C0}},  // b<cond> +0 for every condition
    {"CondBranchBackward", {0x46C0, 0xD0FD, 0xD1FC}},  // beq, bne back to before the code
    {"Branch", {0xE000, 0x46C0, 0xE7FF, 0x46C0}},    // b +2 over a nop; b +0
    {"BlForwardAndBack", {0xF000, 0xF802, 0x46C0, 0x46C0, 0xF7FF, 0xFFFA}},  // bl +4; ...; bl back
    {"BxBlx", {0x4678, 0x3005, 0x4700, 0x46C0, 0x4780, 0x46C0}},  // mov r0,pc; adds r0,#5; bx r0; blx r0
    {"BxEven", {0x4678, 0x3004, 0x4700, 0x46C0}},    // bx to an even address: ARM state
    {"MovAddPc", {0x4679, 0x3107, 0x468F, 0x46C0, 0x2002, 0x4487, 0x46C0, 0x46C0}},  // mov pc, r1; add pc, r0
    {"BxRegisterAnywhere", {0x4708, 0x4710, 0x4718, 0x4720}},  // bx r1..r4 (mostly faults)
    {"MsrMrsApsr", {0xF3EF, 0x8000, 0xF380, 0x8801, 0xF3EF, 0x8203, 0xF3EF, 0x8305}},  // mrs r0,apsr; msr apsr,r1; mrs r2,xpsr; mrs r3,ipsr
    {"MsrMrsStacksAndMasks", {0xF3EF, 0x8008, 0xF3EF, 0x8109, 0xF3EF, 0x8210, 0xF3EF, 0x8314, 0xF384, 0x8810,
                              0xF3EF, 0x8510}},  // mrs msp, psp, primask, control; msr primask, r4; mrs r5, primask
    {"MsrPsp", {0x0880, 0x0080, 0xF380, 0x8809, 0xF3EF, 0x8109}},  // lsrs/lsls r0 (word-aligned); msr psp, r0; mrs r1, psp
    {"Cps", {0xB672, 0xF3EF, 0x8010, 0xB662, 0xF3EF, 0x8110}},  // cpsid i; mrs r0, primask; cpsie i; mrs r1, primask
    {"Barriers", {0xF3BF, 0x8F4F, 0xF3BF, 0x8F5F, 0xF3BF, 0x8F6F, 0x46C0}},  // dsb; dmb; isb
    {"Hints", {0xBF00, 0xBF40, 0xBF50, 0xBFF0, 0x46C0}},  // nop, sev, and the unallocated hints (nop)
    {"Wfi", {0x46C0, 0xBF30, 0x46C0}},
    {"Svc", {0x46C0, 0xDF05}},                       // svc #5
    {"Bkpt", {0x46C0, 0xBE01}},                      // bkpt #1
    {"Udf", {0x46C0, 0xDE00}},                       // udf #0
    {"Thumb2Undefined", {0xF04F, 0x0001}},           // mov.w r0, #1
    {"Thumb32Undefined", {0xE800, 0x0000, 0xFA00, 0xF000, 0xFB00, 0x0000}},  // a few 32-bit encodings
    {"Undefined16", {0xB700, 0xB800, 0xB650}},       // unallocated misc encodings
    {"WindowAccesses", {0x6820, 0x6021, 0x7922, 0x8963, 0xC403, 0xCC03}},  // ldr/str/ldrb/ldrh [r4], stm/ldm r4!
    {"UnalignedAccesses", {0x6828, 0x8830, 0x6029, 0x8031}},  // ldr [r5]; ldrh [r6]; str [r5]; strh [r6]
    {"FlashAndRomWrites", {0x2000, 0x6001, 0x46C0}},  // movs r0,#0; str r1,[r0]
};

INSTANTIATE_TEST_SUITE_P(Table, LockstepInsnTest, ::testing::ValuesIn(kInsns),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- Random programs ------------------------------------------------------------------------

TEST(LockstepRandomTest, RandomProgramsFromRandomStates) {
  std::mt19937 rng(20270102);
  unsigned agreed_steps = 0;
  for (int program = 0; program < 400; ++program) {
    std::vector<std::uint8_t> bytes(600);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    lockstep::Program gen(bytes.data(), bytes.size());
    std::array<std::uint32_t, 15> regs{};
    for (auto& r : regs) r = gen.value();
    regs[13] = kRamBase + 0x800 + (gen.word() & 0x3F0u);
    const std::uint32_t flags = gen.word() & 0xF000'0000u;
    const std::vector<std::uint16_t> code = gen.instructions(200);
    lockstep::Machine m(flashWith(code), 0xDEAD'BEEF, regs[13]);
    m.setRegs(regs, flags);
    unsigned steps = 0;
    const std::string diff = m.run(kCode, 400, &steps);
    ASSERT_EQ(diff, "") << "program " << program;
    agreed_steps += steps;
  }
  // Most programs fault within a few instructions (a random address); the
  // rest run long enough that the comparison means something.
  EXPECT_GT(agreed_steps, 2000u);
}

// ---- The real images ---------------------------------------------------------------------

struct ImageCase {
  const char* name;
  const char* path;  // under the source tree, or under the build tree (hostile programs)
  bool hostile;
};

class LockstepImageTest : public ::testing::TestWithParam<ImageCase> {};

// From the reset handler with the bootloader's SP and poisoned RAM, the
// peripheral window answering with the lockstep pattern: the program takes
// paths the real board never sends it down, which is the point.
TEST_P(LockstepImageTest, BothEnginesAgreeFromReset) {
  const ImageCase& c = GetParam();
  const fs::path elf = c.hostile ? fs::path(DB_HOSTILE_DIR) / c.path : fs::path(DB_SOURCE_DIR) / c.path;
  if (!fs::exists(elf)) GTEST_SKIP() << elf << " is not built";
  const sim::emu::ImageResult img = sim::emu::loadElfFile(elf.string());
  ASSERT_TRUE(img.image) << img.error;
  std::vector<std::uint8_t> flash(lockstep::kFlashSize, 0);
  for (const sim::emu::FlashChunk& ch : img.image->flash) {
    for (std::size_t i = 0; i < ch.bytes.size() && ch.address + i < flash.size(); ++i) flash[ch.address + i] = ch.bytes[i];
  }
  lockstep::Machine m(flash, 0xDEAD'BEEF, 0x2000'0FF0);
  std::array<std::uint32_t, 15> regs{};
  regs[13] = 0x2000'0FF0;
  regs[14] = 0xFFFF'FFFF;
  m.setRegs(regs, 0);
  unsigned steps = 0;
  EXPECT_EQ(m.run(img.image->start & ~1u, 30'000, &steps), "") << c.name;
  EXPECT_GE(steps, 1u) << c.name << ": nothing compared";
}

const ImageCase kImages[] = {
    {"gfxdemo", "build/firmware/gfxdemo/gfxdemo.elf", false},
    {"textdemo", "build/firmware/textdemo/textdemo.elf", false},
    {"console", "build/firmware/tests/firmware/console.elf", false},
    {"fault", "build/firmware/tests/firmware/fault.elf", false},
    {"gfxdemo_more", "build/firmware/tests/firmware/gfxdemo_more.elf", false},
    {"profile_calls", "build/firmware/tests/firmware/profile_calls.elf", false},
    {"three_pauses", "build/firmware/tests/firmware/three_pauses.elf", false},
    {"fifo_overflow", "fifo_overflow.elf", true},
    {"flash_write", "flash_write.elf", true},
    {"flood", "flood.elf", true},
    {"framing", "framing.elf", true},
    {"jump_even", "jump_even.elf", true},
    {"jump_past_flash", "jump_past_flash.elf", true},
    {"jump_peripheral", "jump_peripheral.elf", true},
    {"jump_ram", "jump_ram.elf", true},
    {"jump_unmapped", "jump_unmapped.elf", true},
    {"pause_storm", "pause_storm.elf", true},
    {"pin_storm", "pin_storm.elf", true},
    {"self_branch", "self_branch.elf", true},
    {"stack_overflow", "stack_overflow.elf", true},
    {"unaligned", "unaligned.elf", true},
};

INSTANTIATE_TEST_SUITE_P(Images, LockstepImageTest, ::testing::ValuesIn(kImages),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
