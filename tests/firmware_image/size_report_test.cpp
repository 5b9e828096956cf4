// Size report: call-graph parsing, the deepest stack chain, the regions of a
// linked image and the budget check.
#include "sim/firmware_image/size_report.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/firmware_image/elf_builder.h"

namespace {

using namespace sim::firmware_image;

// As GCC writes it for -fcallgraph-info=su (one line per node and edge).
std::string node(const std::string& symbol, const std::string& name, int bytes, const char* kind = "static") {
  // The symbol goes into the title and the readable name into the label, so a test can tell which
  // of the two the parser uses. The doubled backslash writes the two characters \n, which keeps
  // the node on one line.
  return "node: { title: \"/tmp/x.ltrans0.o:" + symbol + "\" label: \"" + name + "\\nfile.cpp:1:1\\n" +
         std::to_string(bytes) + " bytes (" + kind + ")\" }\n";
}
// Nothing checks that either end has a node, which lets a test describe a call to a function
// without a known frame.
std::string edge(const std::string& from, const std::string& to) {
  return "edge: { sourcename: \"/tmp/x.ltrans0.o:" + from + "\" targetname: \"/tmp/x.ltrans0.o:" + to +
         "\" label: \"file.cpp:2:3\" }\n";
}

// Adds the opening line and the closing brace, so callers pass only nodes and edges. A parse error
// is not caught here and fails the calling test.
CallGraph graphOf(const std::string& text) {
  CallGraph g;
  parseCallGraph("graph: { title: \"/tmp/x.ltrans0.o\"\n" + text + "}\n", g);
  return g;
}

TEST(CallGraph, ReadsFramesAndCalls) {
  // The call from a to b appears twice, as for two call sites, yet b must be listed once among the
  // callees.
  const CallGraph g = graphOf(node("_Z1av", "a", 16) + node("_Z1bv", "b", 24, "dynamic,bounded") + edge("_Z1av", "_Z1bv") +
                              edge("_Z1av", "_Z1bv"));
  ASSERT_EQ(g.nodes.count("_Z1av"), 1u);
  EXPECT_EQ(g.nodes.at("_Z1av").name, "a");
  EXPECT_EQ(g.nodes.at("_Z1av").frame, 16u);
  EXPECT_EQ(g.nodes.at("_Z1av").callees, std::vector<std::string>{"_Z1bv"});
  EXPECT_EQ(g.nodes.at("_Z1bv").frame, 24u);
  // A dynamic frame with a known bound can be counted by its size. Only plain "dynamic", used in
  // ProblemsAreReported, makes the stack unbounded.
  EXPECT_FALSE(g.nodes.at("_Z1bv").dynamic);  // bounded
}

// The texts lack, in turn, a title, a call target, a numeric size and a closing quote. Each must
// throw, since a skipped line could make the stack look smaller than it is.
TEST(CallGraph, UnreadableInputIsAnError) {
  CallGraph g;
  EXPECT_THROW(parseCallGraph("node: { label: \"x\" }\n", g), ReportError);
  EXPECT_THROW(parseCallGraph("edge: { sourcename: \"a\" }\n", g), ReportError);
  EXPECT_THROW(parseCallGraph("node: { title: \"a\" label: \"a\\n\\nxx bytes (static)\" }\n", g), ReportError);
  EXPECT_THROW(parseCallGraph("node: { title: \"a\n", g), ReportError);
}

TEST(WorstCaseStack, DeepestChainNotTheWidest) {
  // root(8) calls wide(100) and deep1(40); deep1 calls deep2(70): 8+40+70 = 118 > 108.
  const CallGraph g = graphOf(node("root", "root", 8) + node("wide", "wide", 100) + node("deep1", "deep1", 40) +
                              node("deep2", "deep2", 70) + edge("root", "wide") + edge("root", "deep1") +
                              edge("deep1", "deep2"));
  // The last argument is added once to the whole chain, not per function: 118 + 32 = 150. The path
  // shows the frames alone.
  const StackResult r = worstCaseStack(g, "root", 32);
  EXPECT_EQ(r.worstCase, 8u + 40 + 70 + 32);
  EXPECT_EQ(r.path, (std::vector<std::string>{"root (8)", "deep1 (40)", "deep2 (70)"}));
  EXPECT_TRUE(r.problems.empty());
}

// A chain of 20,000 calls: memory linear in the functions (a path kept per
// function took 67 MB at 2,000 and ran out at 20,000) and no recursion in
// the walk (it overflowed the host's stack at 200,000).
TEST(WorstCaseStack, DeepChainCostsLinearMemoryAndNoRecursion) {
  constexpr int kDepth = 20'000;
  CallGraph g;
  // Fills the graph directly, without the parser, so every field the walk needs is set by hand,
  // frameKnown included.
  for (int i = 0; i < kDepth; ++i) {
    CallNode& n = g.nodes["f" + std::to_string(i)];
    n.symbol = n.name = "f" + std::to_string(i);
    n.frame = 8;
    n.frameKnown = true;
    // The last function calls nothing. Without this test it would name f20000, which has no node.
    if (i + 1 < kDepth) n.callees.push_back("f" + std::to_string(i + 1));
  }
  const StackResult r = worstCaseStack(g, "f0", 32);
  // 20,000 frames of 8 bytes plus 32 make 160,032.
  EXPECT_EQ(r.worstCase, 8u * kDepth + 32);
  ASSERT_EQ(r.path.size(), static_cast<std::size_t>(kDepth));
  EXPECT_EQ(r.path.front(), "f0 (8)");
  EXPECT_EQ(r.path.back(), "f" + std::to_string(kDepth - 1) + " (8)");
  EXPECT_TRUE(r.problems.empty());
}

// Names from the call graph reach the report escaped: a line end or an
// escape byte in a function's name cannot split a line or reach a terminal.
TEST(SizeReportText, NamesFromTheFilesAreEscaped) {
  // The hex escape ends at the bracket, which is no hex digit, so the name holds one real escape
  // byte followed by "[31mot".
  const CallGraph g = graphOf(node("root", "ro\x1b[31mot", 8));
  SizeReport report;
  report.image = "img";
  report.stack = worstCaseStack(g, "root", 0);
  report.budgets = {1, 1, 1};
  const std::string text = reportText(report);
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
  EXPECT_NE(text.find("deepest chain: ro\\x1B[31mot (8)"), std::string::npos) << text;
  const std::string json = reportJson(report);
  EXPECT_EQ(json.find('\x1b'), std::string::npos) << json;
  EXPECT_NE(json.find("ro\\u001B[31mot (8)"), std::string::npos) << json;
}

// Each graph has a single defect, so exactly one problem must come back; a second would mean that
// one cause is reported twice.
TEST(WorstCaseStack, ProblemsAreReported) {
  struct Case {
    const char* name;
    std::string graph;
    const char* problem;
  };
  // The indirect call is written out by hand because edge() puts an object file path before the
  // target, while __indirect_call stands without one.
  const Case cases[] = {
      {"recursion", node("root", "root", 8) + node("f", "f", 8) + edge("root", "f") + edge("f", "root"),
       "recursion through root"},
      {"indirect call",
       node("root", "root", 8) +
           "edge: { sourcename: \"/tmp/x.o:root\" targetname: \"__indirect_call\" label: \"f.cpp:1:1\" }\n",
       "indirect calls"},
      {"unbounded frame", node("root", "root", 8) + node("f", "f", 8, "dynamic") + edge("root", "f"),
       "f has a stack frame of unbounded size"},
  };
  for (const Case& c : cases) {
    const StackResult r = worstCaseStack(graphOf(c.graph), "root", 0);
    ASSERT_EQ(r.problems.size(), 1u) << c.name;
    EXPECT_NE(r.problems[0].find(c.problem), std::string::npos) << c.name << ": " << r.problems[0];
  }
  // Here an absent entry function comes back as a problem in the result, not as an exception.
  const StackResult missing = worstCaseStack(graphOf(node("a", "a", 8)), "board_start", 0);
  ASSERT_EQ(missing.problems.size(), 1u);
  EXPECT_NE(missing.problems[0].find("board_start is not in the call graph"), std::string::npos);
}

// memcpy is called but has no node. It adds 0 bytes to the chain, so the worst case stays 8, and
// it is listed so that a reader knows the figure leaves it out.
TEST(WorstCaseStack, CalleeWithoutAFrameIsListed) {
  const StackResult r = worstCaseStack(graphOf(node("root", "root", 8) + edge("root", "memcpy")), "root", 0);
  EXPECT_EQ(r.unknownFrames, std::vector<std::string>{"memcpy"});
  EXPECT_EQ(r.worstCase, 8u);
}

TEST(ThumbPrologue, FramesOfPushAndSubSp) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> code;
    std::uint32_t frame;
  };
  // Instructions are 16-bit with the low byte first: 0x10, 0xB5 is 0xB510. Each pushed register
  // takes 4 bytes, and lr counts as one, so r4-r7 with lr make 20. In 0xB084 the low seven bits
  // give 4 words, 16 bytes more, for a total of 36. A leaf that pushes nothing has a frame of 0.
  const Case cases[] = {
      {"push {r4, lr}", {0x10, 0xB5}, 8},
      {"push {r4, r5, r6, r7, lr}", {0xF0, 0xB5}, 20},
      {"push {r4-r7, lr}; sub sp, #16", {0xF0, 0xB5, 0x84, 0xB0}, 36},
      {"movs r3, #4; bx lr (leaf)", {0x04, 0x23, 0x70, 0x47}, 0},
      {"push {r0} (no lr)", {0x01, 0xB4}, 4},
  };
  for (const Case& c : cases) EXPECT_EQ(thumbPrologueFrame(c.code), c.frame) << c.name;
}

// The starting point for the budget tests: flash is 16 + 3000 + 2000 + 24 = 5040, 80 under its
// budget, while static RAM (24 + 40 = 64) and the stack (256) sit exactly on theirs. The 24 bytes
// of .data count twice, once as the image in flash and once in RAM.
SizeReport fitting() {
  SizeReport r;
  r.image = "test";
  r.regions.vectors = 16;
  r.regions.text = 3000;
  r.regions.rodata = 2000;
  r.regions.dataImage = 24;
  r.regions.data = 24;
  r.regions.bss = 40;
  r.stack.worstCase = 256;
  r.budgets = {5120, 64, 256};
  return r;
}

TEST(Budgets, AtTheLimitFitsOneByteOverDoesNot) {
  EXPECT_EQ(fitting().regions.flashUsed(), 5040u);
  EXPECT_TRUE(budgetViolations(fitting()).empty());
  SizeReport at_flash = fitting();
  at_flash.regions.rodata += 80;  // exactly the 5120-byte flash budget
  EXPECT_TRUE(budgetViolations(at_flash).empty());
  struct Case {
    const char* name;
    std::function<void(SizeReport&)> change;
    const char* message;
  };
  // Each change breaks one budget only, by a single byte where there is a size: 5040 + 81 = 5121
  // for flash and 24 + 41 = 65 for RAM. A stack problem counts as a violation even though the size
  // itself fits.
  const std::vector<Case> cases = {
      {"flash", [](SizeReport& r) { r.regions.rodata += 81; }, "flash 5121 bytes exceeds the budget of 5120"},
      {"static RAM", [](SizeReport& r) { r.regions.bss += 1; }, "static RAM (.data + .bss) 65 bytes"},
      {"stack", [](SizeReport& r) { r.stack.worstCase = 257; }, "worst-case stack 257 bytes"},
      {"stack problem", [](SizeReport& r) { r.stack.problems.push_back("recursion through f"); },
       "stack: recursion through f"},
  };
  for (const Case& c : cases) {
    SizeReport r = fitting();
    c.change(r);
    const auto v = budgetViolations(r);
    ASSERT_EQ(v.size(), 1u) << c.name;
    EXPECT_NE(v[0].find(c.message), std::string::npos) << c.name << ": " << v[0];
    // Text and JSON must give the same verdict as the list of violations.
    EXPECT_NE(reportText(r).find("OVER BUDGET"), std::string::npos) << c.name;
    EXPECT_NE(reportJson(r).find("\"within_budget\": false"), std::string::npos) << c.name;
  }
  EXPECT_NE(reportJson(fitting()).find("\"within_budget\": true"), std::string::npos);
}

// Over a budget is a report; over the chip is a failure. The 4 KB SRAM holds
// the 192-byte RAM vector table, static data and the stack.
TEST(Limits, OnlyWhatTheChipCannotHoldIsALimit) {
  // Adds the chip's sizes to the fitting report. Vectors, static data and stack reserve need 192 +
  // 64 + 512 = 768 of the 4096 bytes, so each case below has to push its own region to the limit.
  auto onChip = [] {
    SizeReport r = fitting();
    r.regions.flashRegion = 28864;
    r.regions.ramRegion = 4096;
    r.regions.ramVectors = 192;
    r.regions.stackReserve = 512;
    return r;
  };
  {
    // Flash rises to 6040, 920 over its budget. The stack of 1024 also exceeds the 512-byte
    // reserve, yet no limit is broken, because 3840 bytes are free above .bss.
    SizeReport r = onChip();
    r.regions.text += 1000;     // 1000 B over the flash goal
    r.stack.worstCase = 1024;   // four times the stack goal
    EXPECT_EQ(budgetViolations(r).size(), 2u);
    EXPECT_TRUE(limitViolations(r).empty());
    EXPECT_NE(reportText(r).find("budget 5120 B: 920 B OVER"), std::string::npos) << reportText(r);
    EXPECT_NE(reportText(r).find("Within the chip's limits."), std::string::npos);
    EXPECT_NE(reportJson(r).find("\"within_limits\": true"), std::string::npos);
  }
  EXPECT_NE(reportText(onChip()).find("budget 5120 B: 80 B under"), std::string::npos);
  struct Case {
    const char* name;
    std::function<void(SizeReport&)> change;
    const char* message;
  };
  // The flash case comes to 28865 bytes and the SRAM case to 4097, each one too many. In the SRAM
  // case 511 bytes remain above .bss, enough for the 256-byte stack, so only one violation
  // appears.
  const std::vector<Case> cases = {
      {"flash area", [](SizeReport& r) { r.regions.text = 28864 - 16 - 2000 - 24 + 1; },
       "exceeds the application area of 28864"},
      {"SRAM", [](SizeReport& r) { r.regions.bss = 4096 - 192 - 24 - 512 + 1; }, "exceeds the SRAM of 4096"},
      // 4096 - 192 - 24 - 40 = 3840 bytes above .bss.
      {"stack into .bss", [](SizeReport& r) { r.stack.worstCase = 3841; }, "only 3840 bytes lie between"},
  };
  for (const Case& c : cases) {
    SizeReport r = onChip();
    c.change(r);
    const auto v = limitViolations(r);
    ASSERT_EQ(v.size(), 1u) << c.name;
    EXPECT_NE(v[0].find(c.message), std::string::npos) << c.name << ": " << v[0];
    EXPECT_NE(reportText(r).find("OVER THE CHIP'S LIMIT"), std::string::npos) << c.name;
    EXPECT_NE(reportJson(r).find("\"within_limits\": false"), std::string::npos) << c.name;
  }
  // A stack that fills the free space exactly, down to the end of .bss, still fits.
  SizeReport edge = onChip();
  edge.stack.worstCase = 3840;
  EXPECT_TRUE(limitViolations(edge).empty());
}

TEST(Regions, SectionsOfALinkedImage) {
  using imagetool_test::SectionSpec;
  // Flags: AX = 0x6, A = 0x2, WA = 0x3.
  const auto elf = ElfFile::parse(imagetool_test::buildElf(
      {{".vectors", 0x0F00, std::vector<std::uint8_t>(16), 0x2},
       {".text", 0x0F10, std::vector<std::uint8_t>(100), 0x6},
       {".rodata", 0x0F74, std::vector<std::uint8_t>(30), 0x2},
       {".data", 0x200000C0, std::vector<std::uint8_t>(8), 0x3, 0x0F94},
       {".stray_code", 0x1000, std::vector<std::uint8_t>(6), 0x6},
       {".cymeta", 0x7FC0, std::vector<std::uint8_t>(64), 0x2}},
      {{"__flash_region_start", 0x0F00, 0, 0, 0xFFF1}, {"__flash_region_end", 0x7FC0, 0, 0, 0xFFF1}}, 0x0F11));
  // .data runs in RAM but is loaded from flash at 0x0F94, so its 8 bytes appear both as data and
  // as dataImage.
  const Regions r = regionsOf(elf);
  EXPECT_EQ(r.vectors, 16u);
  // The 100 bytes of .text plus the 6 of .stray_code, which is recognized by its flags and not by
  // its name.
  EXPECT_EQ(r.text, 106u);  // an unnamed code section still counts
  EXPECT_EQ(r.rodata, 30u);
  EXPECT_EQ(r.data, 8u);
  EXPECT_EQ(r.dataImage, 8u);
  EXPECT_EQ(r.metadata, 64u);
  // The sum is 160; the 64 metadata bytes are left out, as they lie beyond the application area.
  EXPECT_EQ(r.flashUsed(), 16u + 106 + 30 + 8);
  // The area's size comes from the two linker symbols: 0x7FC0 - 0x0F00 = 28864, the figure the
  // limit tests use.
  EXPECT_EQ(r.flashRegion, 0x7FC0u - 0x0F00);
}

}  // namespace
