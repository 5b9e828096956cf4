// The cycle model against the Cortex-M0's published instruction timings, one
// row per instruction class the core has, each a snippet with the mnemonic
// and its cycles beside every opcode. Expected totals are the sums of the
// table's figures, written out, never read back from the model.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "snippet.h"

namespace {

using emutest::Snippet;
using sim::emu::StopReason;

struct Row {
  const char* name;
  std::vector<std::uint16_t> code;
  std::uint32_t until;   // byte offset of the instruction the run stops at
  sim::Cycles cycles;    // the table's figures, summed by hand
  bool wait_state = false;
  std::vector<std::uint32_t> literals = {};
};

// Common set-up of the load/store rows: r1 = 0x2000_0000 (SRAM), r3 = 0.
#define RAM_R1_R3                                                                     \
  0x2120, /* movs r1, #0x20          1 */                                              \
      0x0609, /* lsls r1, r1, #24    1 */                                              \
      0x2300  /* movs r3, #0         1 */

// With wait_state the snippet starts by setting CLK_SELECT's flash wait-state
// bit and branching to a fresh block; that prefix costs
//   ldr r0, =CLK_SELECT 2, ldr r1, =bit 2, str r1, [r0] 2, b next 3 + 1 = 10
// and the row's code follows it at offset 8.
constexpr sim::Cycles kWaitPrefix = 10;

Snippet snippetOf(const Row& r) {
  if (!r.wait_state) return Snippet{r.code, r.literals};
  const std::uint32_t body = 8 + 2 * static_cast<std::uint32_t>(r.code.size());
  const std::uint32_t pool = (body + 3) & ~3u;  // literals follow the code, word-aligned
  Snippet s;
  s.code = {static_cast<std::uint16_t>(0x4800 | ((pool - 4) / 4)),  // ldr r0, [pc, #..]  (pc = 4)
            static_cast<std::uint16_t>(0x4900 | (pool / 4)),        // ldr r1, [pc, #..]  (pc = 6, aligned 4)
            0x6001,                                                 // str r1, [r0]
            0xE7FF};                                                // b next
  s.code.insert(s.code.end(), r.code.begin(), r.code.end());
  s.literals = {psoc4::kClkSelect, psoc4::kClkSelectFlashWaitState};
  s.literals.insert(s.literals.end(), r.literals.begin(), r.literals.end());
  return s;
}

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

class CycleTable : public testing::TestWithParam<Row> {};

TEST_P(CycleTable, CountsThePublishedCycles) {
  const Row& r = GetParam();
  const std::uint32_t until = r.until + (r.wait_state ? 8 : 0);
  const auto run = emutest::runSnippet(snippetOf(r), until);
  ASSERT_FALSE(run.result.fault) << run.result.fault->message;
  ASSERT_EQ(run.result.reason, StopReason::UntilPc);
  EXPECT_EQ(run.result.end_time, r.cycles + (r.wait_state ? kWaitPrefix : 0)) << r.name;
}

const Row kRows[] = {
    // ---- data processing, hints and CPS: 1 cycle each (30 instructions)
    {"alu_shift_compare_extend_hint",
     {0x2005,   // movs r0, #5
      0x2103,   // movs r1, #3
      0x1842,   // adds r2, r0, r1
      0x1C42,   // adds r2, r0, #1
      0x1A42,   // subs r2, r0, r1
      0x3A01,   // subs r2, #1
      0x2801,   // cmp r0, #1
      0x4288,   // cmp r0, r1
      0x42C8,   // cmn r0, r1
      0x424A,   // negs r2, r1
      0x400A,   // ands r2, r1
      0x404A,   // eors r2, r1
      0x408A,   // lsls r2, r1
      0x40CA,   // lsrs r2, r1
      0x410A,   // asrs r2, r1
      0x414A,   // adcs r2, r1
      0x418A,   // sbcs r2, r1
      0x41CA,   // rors r2, r1
      0x420A,   // tst r2, r1
      0x430A,   // orrs r2, r1
      0x438A,   // bics r2, r1
      0x43CA,   // mvns r2, r1
      0x00CA,   // lsls r2, r1, #3
      0x08CA,   // lsrs r2, r1, #3
      0x10CA,   // asrs r2, r1, #3
      0x4442,   // add r2, r8
      0x4680,   // mov r8, r0
      0x4348,   // muls r0, r1      (the single-cycle multiplier)
      0xB672,   // cpsid i
      0xBF00,   // nop
      0x46C0},  // stop
     60, 30},
    {"add_sub_sp_add_rd_sp_adr",
     {0xB082,   // sub sp, #8          1
      0xB002,   // add sp, #8          1
      0xA801,   // add r0, sp, #4      1
      0xA001,   // adr r0, #4          1
      0x46C0},
     8, 4},
    {"extend_and_reverse",
     {0xB208,   // sxth r0, r1         1
      0xB248,   // sxtb r0, r1         1
      0xB288,   // uxth r0, r1         1
      0xB2C8,   // uxtb r0, r1         1
      0xBA08,   // rev r0, r1          1
      0xBA48,   // rev16 r0, r1        1
      0xBAC8,   // revsh r0, r1        1
      0x46C0},
     14, 7},
    {"mrs_msr_and_barriers",
     {0xF3EF, 0x8010,   // mrs r0, primask     4
      0xF380, 0x8810,   // msr primask, r0     4
      0xF3BF, 0x8F5F,   // dmb sy              4
      0xF3BF, 0x8F4F,   // dsb sy              4
      0xF3BF, 0x8F6F,   // isb sy              4
      0x46C0},
     20, 20},

    // ---- loads and stores: 2 cycles each, every width and addressing form
    {"ldr_immediate", {RAM_R1_R3, 0x680A /* ldr r2, [r1, #0] */, 0x46C0}, 8, 3 + 2},
    {"ldrb_immediate", {RAM_R1_R3, 0x780A /* ldrb r2, [r1, #0] */, 0x46C0}, 8, 3 + 2},
    {"ldrh_immediate", {RAM_R1_R3, 0x880A /* ldrh r2, [r1, #0] */, 0x46C0}, 8, 3 + 2},
    {"str_immediate", {RAM_R1_R3, 0x6008 /* str r0, [r1, #0] */, 0x46C0}, 8, 3 + 2},
    {"strb_immediate", {RAM_R1_R3, 0x7008 /* strb r0, [r1, #0] */, 0x46C0}, 8, 3 + 2},
    {"strh_immediate", {RAM_R1_R3, 0x8008 /* strh r0, [r1, #0] */, 0x46C0}, 8, 3 + 2},
    {"ldr_register_offset", {RAM_R1_R3, 0x58CA /* ldr r2, [r1, r3] */, 0x46C0}, 8, 3 + 2},
    {"ldrb_register_offset", {RAM_R1_R3, 0x5CCA /* ldrb r2, [r1, r3] */, 0x46C0}, 8, 3 + 2},
    {"ldrh_register_offset", {RAM_R1_R3, 0x5ACA /* ldrh r2, [r1, r3] */, 0x46C0}, 8, 3 + 2},
    {"ldrsb_register_offset", {RAM_R1_R3, 0x56CA /* ldrsb r2, [r1, r3] */, 0x46C0}, 8, 3 + 2},
    {"ldrsh_register_offset", {RAM_R1_R3, 0x5ECA /* ldrsh r2, [r1, r3] */, 0x46C0}, 8, 3 + 2},
    {"str_register_offset", {RAM_R1_R3, 0x50C8 /* str r0, [r1, r3] */, 0x46C0}, 8, 3 + 2},
    {"strb_register_offset", {RAM_R1_R3, 0x54C8 /* strb r0, [r1, r3] */, 0x46C0}, 8, 3 + 2},
    {"strh_register_offset", {RAM_R1_R3, 0x52C8 /* strh r0, [r1, r3] */, 0x46C0}, 8, 3 + 2},
    {"ldr_str_sp_relative",
     {0x9000,   // str r0, [sp, #0]    2
      0x9800,   // ldr r0, [sp, #0]    2
      0x46C0},
     4, 4},
    {"ldr_literal", {0x4800 /* ldr r0, [pc, #0]  2 */, 0x46C0}, 2, 2, false, {0x12345678}},
    {"ldr_from_flash_through_a_register",
     {0xA100,   // adr r1, #0          1   r1 = the code word at +4 (flash)
      0x680A,   // ldr r2, [r1, #0]    2
      0x46C0},
     4, 3},

    // ---- multiple transfers: 1 + N
    {"ldm_two", {RAM_R1_R3, 0xC90C /* ldm r1!, {r2, r3}      1 + 2 */, 0x46C0}, 8, 3 + 3},
    {"ldm_four", {RAM_R1_R3, 0xC9F0 /* ldm r1!, {r4-r7}      1 + 4 */, 0x46C0}, 8, 3 + 5},
    {"stm_two", {RAM_R1_R3, 0xC10C /* stm r1!, {r2, r3}      1 + 2 */, 0x46C0}, 8, 3 + 3},
    {"push_with_lr", {0xB530 /* push {r4, r5, lr}  1 + 3 */, 0x46C0}, 2, 4},
    {"pop_without_pc", {0xB530 /* push {r4, r5, lr}  1 + 3 */, 0xBC30 /* pop {r4, r5}  1 + 2 */, 0x46C0}, 4, 4 + 3},
    {"pop_pc_alone",
     {0x4678,   // mov r0, pc          1   r0 = +4
      0x3007,   // adds r0, #7         1   +10, Thumb bit
      0xB401,   // push {r0}           1 + 1
      0xBD00,   // pop {pc}            4 + 0
      0x46C0,   // (skipped)
      0x46C0},
     10, 1 + 1 + 2 + 4},
    {"pop_low_register_and_pc",
     {0x4679,   // mov r1, pc          1   r1 = +4
      0x3107,   // adds r1, #7         1   +10, Thumb bit
      0xB403,   // push {r0, r1}       1 + 2
      0xBD10,   // pop {r4, pc}        4 + 1
      0x46C0,   // (skipped)
      0x46C0},
     10, 1 + 1 + 3 + 5},

    // ---- branches and calls
    {"b_taken", {0xE000 /* b +0 over a nop  3 */, 0x46C0, 0x46C0}, 4, 3},
    {"bcond_taken", {0x2000 /* movs r0, #0  1 */, 0xD000 /* beq over a nop  3 */, 0x46C0, 0x46C0}, 6, 1 + 3},
    {"bcond_not_taken", {0x2001 /* movs r0, #1  1 */, 0xD000 /* beq  not taken  1 */, 0x46C0}, 4, 1 + 1},
    {"bl_and_bx_lr",
     {0xF000, 0xF801,   // bl f                4
      0xE000,           // b done              3
      0x4770,           // f: bx lr            3
      0x46C0},          // done
     8, 4 + 3 + 3},
    {"blx_register",
     {0x4678,   // mov r0, pc          1   r0 = +4
      0x3005,   // adds r0, #5         1   +8, Thumb bit
      0x4780,   // blx r0              3
      0x46C0,   // (skipped)
      0x46C0},
     8, 1 + 1 + 3},
    {"add_pc",
     {0x2002,   // movs r0, #2         1
      0x4487,   // add pc, r0          3   pc reads +6: lands on +8
      0x46C0, 0x46C0,
      0x46C0},
     8, 1 + 3},
    {"mov_pc",
     {0x4678,   // mov r0, pc          1   r0 = +4
      0x3006,   // adds r0, #6         1   +10
      0x4687,   // mov pc, r0          3
      0x46C0, 0x46C0,
      0x46C0},
     10, 1 + 1 + 3},

    // ---- with the flash wait state: +1 where a fetch breaks the sequence
    // (a taken branch into flash); a branch not taken keeps the sequence and
    // costs what it did. Data reads from flash, a literal or a table read
    // through a register alike, are plain 2-cycle loads.
    {"ws_b_taken", {0xE000 /* b +0  3 + 1 */, 0x46C0, 0x46C0}, 4, 4, true},
    {"ws_bcond_taken", {0x2000 /* movs r0, #0  1 */, 0xD000 /* beq  3 + 1 */, 0x46C0, 0x46C0}, 6, 1 + 4, true},
    {"ws_bcond_not_taken", {0x2001 /* movs r0, #1  1 */, 0xD000 /* beq not taken  1 */, 0x46C0}, 4, 1 + 1, true},
    {"ws_bl_bx_b",
     {0xF000, 0xF801,   // bl f                4 + 1
      0xE000,           // b done              3 + 1
      0x4770,           // f: bx lr            3 + 1
      0x46C0},
     8, 5 + 4 + 4, true},
    {"ws_pop_pc",
     {0x4678, 0x3007, 0xB401,  // mov r0, pc; adds r0, #7; push {r0}   1 + 1 + 2
      0xBD00,                  // pop {pc}                              4 + 1
      0x46C0, 0x46C0},
     10, 4 + 5, true},
    {"ws_add_pc", {0x2002, 0x4487 /* add pc, r0  3 + 1 */, 0x46C0, 0x46C0, 0x46C0}, 8, 1 + 4, true},
    // The literal sits at offset 20 of the snippet; the ldr at 8 reads pc 12.
    {"ws_ldr_literal", {0x4A02 /* ldr r2, [pc, #8]  2 */, 0x46C0}, 2, 2, true, {0x12345678}},
    {"ws_ldr_from_flash_through_a_register", {0xA100 /* adr r1, #0  1 */, 0x680A /* ldr r2, [r1]  2 */, 0x46C0}, 4, 3,
     true},
    {"ws_ldr_from_ram", {RAM_R1_R3, 0x680A /* ldr r2, [r1]  2 */, 0x46C0}, 8, 3 + 2, true},
};

INSTANTIATE_TEST_SUITE_P(CortexM0, CycleTable, testing::ValuesIn(kRows),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
