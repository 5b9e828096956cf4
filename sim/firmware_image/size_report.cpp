/*
 * Measures a linked image and writes the result as text and JSON. Section sizes give the flash and
 * RAM use, while the compiler's call graph is parsed into nodes and searched depth-first for the
 * costliest chain of stack frames. Functions the graph does not know are estimated from their
 * first machine instructions, and the caller passes that figure into the search as extra depth.
 * The filled SizeReport is then compared with the budgets and, separately, with the chip's limits;
 * both writers call the same two comparisons, so their verdicts agree. The graph has to be parsed
 * before the search and before the outside functions are listed.
 */
#include "sim/firmware_image/size_report.h"

#include "sim/common/numbers.h"

#include "sim/common/printable.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

namespace sim::firmware_image {

namespace {

// A section the image lacks counts as 0 bytes, so images without, say, .rodata need no special
// case.
std::uint32_t sectionSize(const ElfFile& elf, const char* name) {
  const ElfSection* s = elf.findSection(name);
  return s == nullptr ? 0 : s->size;
}

std::uint32_t symbolOr(const ElfFile& elf, const char* name, std::uint32_t fallback) {
  return elf.symbolValue(name).value_or(fallback);
}

// Value of `key: "..."` in a VCG line, with the escapes GCC writes undone.
bool field(const std::string& line, const std::string& key, std::string& out) {
  // The first match anywhere in the line is taken. When the key is absent, out keeps its old
  // content, so callers must test the result before reading it.
  const std::string marker = key + ": \"";
  const std::size_t at = line.find(marker);
  if (at == std::string::npos) return false;
  out.clear();
  for (std::size_t i = at + marker.size(); i < line.size(); ++i) {
    // The escaped character is consumed together with its backslash, so \" does not end the
    // string. \n becomes a real line break, which parseCallGraph relies on to split a label into
    // its parts.
    if (line[i] == '\\' && i + 1 < line.size()) {
      out.push_back(line[i + 1] == 'n' ? '\n' : line[i + 1]);
      ++i;
    } else if (line[i] == '"') {
      return true;
    } else {
      out.push_back(line[i]);
    }
  }
  throw ReportError("unterminated string in call graph line: " + line);
}

// Node titles are "<object>:<assembler name>"; the object is a temporary file.
std::string symbolOfTitle(const std::string& title) {
  // The last colon counts, since the object's path may hold colons itself: "/tmp/a.o:main" gives
  // "main". A title without a colon is already the symbol.
  const std::size_t colon = title.rfind(':');
  return colon == std::string::npos ? title : title.substr(colon + 1);
}

// Names come from the image and its call graph: every control byte is
// escaped, so the JSON stays valid and a name cannot reach a terminal raw.
std::string jsonString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(static_cast<unsigned char>(c)));
      out += buf;
    } else {
      out.push_back(c);
    }
  }
  return out + "\"";
}


}  // namespace

Regions regionsOf(const ElfFile& elf) {
  Regions r;
  r.vectors = sectionSize(elf, ".vectors");
  r.text = sectionSize(elf, ".text");
  r.rodata = sectionSize(elf, ".rodata");
  r.data = sectionSize(elf, ".data");
  // Initialised data costs space twice: its start values are stored in flash (dataImage) and the
  // variables live in RAM (data).
  r.dataImage = r.data;
  r.metadata = sectionSize(elf, ".cymeta");
  r.ramVectors = sectionSize(elf, ".ram_vectors");
  r.bss = sectionSize(elf, ".bss");
  r.stackReserve = sectionSize(elf, ".stack");
  // Anything the linker script did not name is counted where it lands, so
  // nothing escapes the budget.
  static const std::set<std::string> named = {".vectors", ".text",        ".rodata", ".data",
                                              ".cymeta",  ".ram_vectors", ".bss",    ".stack"};
  for (const ElfSection& s : elf.sections()) {
    if (!s.allocated() || s.size == 0 || named.count(s.name) != 0) continue;
    // The order of these tests decides the bucket: a section without file bytes takes RAM only,
    // and one both executable and writable counts as code. Writable data is added to RAM and flash
    // alike, as for .data.
    if (!s.hasBytes()) {
      r.bss += s.size;
    } else if ((s.flags & kSectionFlagExec) != 0) {
      r.text += s.size;
    } else if ((s.flags & kSectionFlagWrite) != 0) {
      r.data += s.size;
      r.dataImage += s.size;
    } else {
      r.rodata += s.size;
    }
  }
  // With neither symbol in the image the region comes out as 0, which limitViolations takes as
  // unknown and does not compare.
  r.flashRegion = symbolOr(elf, "__flash_region_end", 0) - symbolOr(elf, "__flash_region_start", 0);
  r.ramRegion = symbolOr(elf, "__ram_region_end", 0) - symbolOr(elf, "__ram_region_start", 0);
  return r;
}

// Adds to the given graph line by line and throws ReportError on the first line it cannot read,
// leaving what was added so far. Nodes are keyed by assembler name, so a function's node line and
// the edges that name it meet in one entry, in whichever order they come.
void parseCallGraph(const std::string& text, CallGraph& graph) {
  std::istringstream in(text);
  std::string line;
  std::string value;
  std::size_t number = 0;
  bool header = false;
  bool any_node = false;
  // A line quoted in a message: a broken file may hold anything.
  auto shown = [](const std::string& l) { return l.size() > 80 ? l.substr(0, 80) + "..." : l; };
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    // GCC's VCG: "graph: {" first, then node: and edge: lines, "}" last.
    if (!header) {
      if (line.rfind("graph: {", 0) != 0) {
        throw ReportError("not a call graph: line " + std::to_string(number) +
                          " should open it with 'graph: {' (GCC's -fcallgraph-info output)");
      }
      header = true;
      continue;
    }
    if (line == "}") continue;
    if (line.rfind("node:", 0) == 0) {
      if (!field(line, "title", value)) throw ReportError("call graph node without a title: " + shown(line));
      any_node = true;
      // An earlier edge may have created this entry already; its callees are then kept and only
      // the name and frame are filled in.
      CallNode& node = graph.nodes[symbolOfTitle(value)];
      node.symbol = symbolOfTitle(value);
      if (node.name.empty()) node.name = node.symbol;
      // A node without a label stays in the graph, but its frame is not marked as known, and
      // worstCaseStack lists it as unmeasured.
      if (!field(line, "label", value)) continue;
      // label: name \n file:line:col \n N bytes (static|dynamic|dynamic,bounded)
      std::istringstream label(value);
      std::string part;
      std::getline(label, node.name);
      while (std::getline(label, part)) {
        const std::size_t bytes = part.find(" bytes (");
        if (bytes == std::string::npos) continue;
        // A frame is a 32-bit byte count; a larger figure would wrap.
        const auto frame = parseWhole(std::string_view(part).substr(0, bytes), 0, 0xFFFF'FFFFu);
        // parseWhole also takes 0x hex, which has no place in a label, so a leading zero is
        // refused unless the figure is just "0": "16 bytes (static)" gives 16, "0x10 bytes
        // (static)" throws.
        if (!frame || (part[0] == '0' && bytes > 1)) {
          throw ReportError("unreadable stack size in call graph label: " + shown(part));
        }
        node.frame = static_cast<std::uint32_t>(*frame);
        node.frameKnown = true;
        // Skips the eight characters of " bytes (", so kind starts with the qualifier, such as
        // "static)".
        const std::string kind = part.substr(bytes + 8);
        // "dynamic,bounded" still has a known upper size and counts like a static frame; plain
        // "dynamic" has none, and worstCaseStack reports it as a problem.
        node.dynamic = kind.rfind("dynamic", 0) == 0 && kind.find("bounded") == std::string::npos;
      }
    } else if (line.rfind("edge:", 0) == 0) {
      std::string from;
      std::string to;
      if (!field(line, "sourcename", from) || !field(line, "targetname", to)) {
        throw ReportError("call graph edge without source or target: " + shown(line));
      }
      const std::string target = symbolOfTitle(to);
      // The target of a call through a pointer is not known here, so no edge is stored. The flag
      // covers the whole graph, and worstCaseStack turns it into a problem even if the root never
      // reaches that call.
      if (target == "__indirect_call") {
        graph.indirectCalls = true;
        continue;
      }
      CallNode& node = graph.nodes[symbolOfTitle(from)];
      node.symbol = symbolOfTitle(from);
      // Several calls to one function may give several edges; one is enough, since only the
      // deepest callee matters.
      if (std::find(node.callees.begin(), node.callees.end(), target) == node.callees.end())
        node.callees.push_back(target);
      // Gives every callee an entry, even one with no node line of its own. worstCaseStack looks
      // callees up with at(), which would throw on a missing one.
      CallNode& callee = graph.nodes[target];
      callee.symbol = target;
      if (callee.name.empty()) callee.name = target;
    } else {
      throw ReportError("line " + std::to_string(number) + " is not a node: or edge: line of a call graph: " +
                        shown(line));
    }
  }
  // Blank lines do not count as content, so a file of white space also ends here. Edges alone do
  // not pass the next check, though they create entries: it asks for a real node line.
  if (!header) throw ReportError("not a call graph: the file is empty");
  if (!any_node) throw ReportError("the call graph holds no function");
}

// Finds the deepest sum of frames from root down and adds extra once at the bottom. Doubts such as
// recursion or unbounded frames go into problems and the search goes on, so the figure is then no
// upper bound. Example: root 16 calls A (24, which calls B with 8) and C (40); A's chain is 32,
// C's is 40, so root needs 56, and with extra 32 the worst case is 88.
StackResult worstCaseStack(const CallGraph& graph, const std::string& root, std::uint32_t extra) {
  StackResult result;
  if (graph.indirectCalls) result.problems.push_back("indirect calls: their depth cannot be bounded");
  const auto rootIt = graph.nodes.find(root);
  if (rootIt == graph.nodes.end()) {
    result.problems.push_back("the root function " + root + " is not in the call graph");
    return result;
  }
  // Depth-first without recursion: a chain of any length costs one frame
  // record on an explicit stack, and each function's deepest chain is kept
  // as its depth and the callee it continues into (the chain is read back by
  // following those), so memory grows with the number of functions only.
  struct Best {
    std::uint64_t depth = 0;
    const CallNode* next = nullptr;
  };
  struct Frame {
    const CallNode* node;
    std::size_t callee = 0;
    bool any = false;
    Best best;
  };
  std::map<std::string, Best> memo;
  std::set<std::string> onPath;
  std::set<std::string> unknown;
  std::set<std::string> reported;
  std::vector<Frame> stack;
  auto enter = [&](const CallNode& node) {
    // The frame of such a function adds nothing reliable to the sum. The set keeps each name once
    // and in sorted order for the report.
    if (!node.frameKnown) unknown.insert(node.name);
    // The suffix keeps this key apart from the plain symbols that the recursion check puts into
    // the same set, so a function can be reported for both.
    if (node.dynamic && reported.insert(node.name + "#dyn").second)
      result.problems.push_back(node.name + " has a stack frame of unbounded size");
    onPath.insert(node.symbol);
    stack.push_back(Frame{&node, 0, false, Best{}});
  };
  auto consider = [](Frame& f, std::uint64_t depth, const CallNode* callee) {
    // The any flag lets a first callee of depth 0 be recorded too, so it still shows in the chain.
    // On a tie the earlier callee stays.
    if (depth > f.best.depth || !f.any) {
      f.best = Best{depth, callee};
      f.any = true;
    }
  };
  enter(rootIt->second);
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.callee < f.node->callees.size()) {
      // The index moves on before the callee is entered, so this frame resumes with the next
      // callee once that one is done.
      const std::string& c = f.node->callees[f.callee++];
      // A callee still on the current path closes a cycle. The edge is dropped, otherwise the
      // search would never end, and the cycle adds no depth.
      if (onPath.count(c) != 0) {
        if (reported.insert(c).second) {
          result.problems.push_back("recursion through " + graph.nodes.at(c).name);
          result.recursion.push_back(graph.nodes.at(c).name);
        }
        continue;
      }
      const CallNode& callee = graph.nodes.at(c);
      if (const auto it = memo.find(c); it != memo.end()) {
        consider(f, it->second.depth, &callee);
      } else {
        enter(callee);  // invalidates f
      }
      continue;
    }
    const CallNode* done = f.node;
    // All callees are settled here, so the deepest of them plus the function's own frame is its
    // final depth. A leaf has best depth 0 and gets just its frame.
    const Best own{f.best.depth + done->frame, f.best.next};
    // Must go before the function can be met again: onPath is tested ahead of memo, so a helper
    // shared by two callers would otherwise be taken for recursion.
    onPath.erase(done->symbol);
    memo[done->symbol] = own;
    stack.pop_back();
    // Hands the result to the caller's record, which is on top again after the pop.
    if (!stack.empty()) consider(stack.back(), own.depth, done);
  }
  const Best& top = memo.at(rootIt->second.symbol);
  // Depths are summed in 64 bits and capped here, so a huge total reads as the largest 32-bit
  // value and fails the comparisons instead of wrapping to a small one.
  result.worstCase = static_cast<std::uint32_t>(std::min<std::uint64_t>(top.depth + extra, UINT32_MAX));
  // Each next was finished before its caller was stored, so at() finds it and the walk cannot
  // loop; a leaf's null pointer ends it.
  for (const CallNode* n = &rootIt->second; n != nullptr; n = memo.at(n->symbol).next) {
    result.path.push_back(n->name + " (" + std::to_string(n->frame) + ")");
  }
  result.unknownFrames.assign(unknown.begin(), unknown.end());
  return result;
}

// Using exactly the budget is still within it. Every stack problem counts as a violation too,
// because the worst case is then not a proven bound.
std::vector<std::string> budgetViolations(const SizeReport& report) {
  std::vector<std::string> out;
  const Regions& r = report.regions;
  if (r.flashUsed() > report.budgets.flash) {
    out.push_back("flash " + std::to_string(r.flashUsed()) + " bytes exceeds the budget of " +
                  std::to_string(report.budgets.flash));
  }
  if (r.staticRam() > report.budgets.staticRam) {
    out.push_back("static RAM (.data + .bss) " + std::to_string(r.staticRam()) + " bytes exceeds the budget of " +
                  std::to_string(report.budgets.staticRam));
  }
  if (report.stack.worstCase > report.budgets.stack) {
    out.push_back("worst-case stack " + std::to_string(report.stack.worstCase) + " bytes exceeds the budget of " +
                  std::to_string(report.budgets.stack));
  }
  for (const std::string& p : report.stack.problems) out.push_back("stack: " + p);
  return out;
}

std::vector<std::string> limitViolations(const SizeReport& report) {
  std::vector<std::string> out;
  const Regions& r = report.regions;
  // A region of 0 means its size is not known, so the comparison is left out rather than failing
  // every image.
  if (r.flashRegion != 0 && r.flashUsed() > r.flashRegion) {
    out.push_back("flash " + std::to_string(r.flashUsed()) + " bytes exceeds the application area of " +
                  std::to_string(r.flashRegion));
  }
  if (r.ramRegion != 0 && r.ramUsed() > r.ramRegion) {
    out.push_back("RAM vector table + static data + stack reserve " + std::to_string(r.ramUsed()) +
                  " bytes exceeds the SRAM of " + std::to_string(r.ramRegion));
  }
  // A chain that can call itself has no deepest point: no stack is enough.
  if (!report.stack.recursion.empty()) {
    out.push_back("the worst-case stack cannot be bounded: recursion through " + report.stack.recursion.front());
  }
  if (r.ramRegion != 0 && report.stack.worstCase > r.stackRoom()) {
    out.push_back("worst-case stack " + std::to_string(report.stack.worstCase) + " bytes reaches .bss: only " +
                  std::to_string(r.stackRoom()) + " bytes lie between the end of .bss and the top of RAM");
  }
  return out;
}

namespace {

// "budget 5120 B: 160 B under" or "budget 5120 B: 152 B OVER (a goal, not a limit)".
std::string budgetNote(std::uint32_t used, std::uint32_t budget) {
  // The test picks the direction in which the unsigned difference cannot wrap. An exact fit reads
  // "0 B under", in line with budgetViolations.
  if (used <= budget) return "budget " + std::to_string(budget) + " B: " + std::to_string(budget - used) + " B under";
  return "budget " + std::to_string(budget) + " B: " + std::to_string(used - budget) + " B OVER";
}

}  // namespace

std::string reportText(const SizeReport& report) {
  const Regions& r = report.regions;
  const Budgets& b = report.budgets;
  std::ostringstream s;
  // Pads the label to 34 columns and right-aligns the figure in 6, so the columns line up; a
  // longer label or number is printed whole and shifts its row.
  auto row = [&](const char* what, std::uint32_t bytes, const std::string& note = "") {
    s << "  " << what;
    for (std::size_t i = std::string(what).size(); i < 34; ++i) s << ' ';
    std::string n = std::to_string(bytes);
    for (std::size_t i = n.size(); i < 6; ++i) s << ' ';
    s << n << " B";
    if (!note.empty()) s << "   " << note;
    s << '\n';
  };
  s << "Image " << printable(report.image) << "\n";
  s << "Flash (application region " << r.flashRegion << " B)\n";
  row("vector table", r.vectors);
  row("code (.text)", r.text);
  row("constants (.rodata)", r.rodata);
  row("initial data (.data image)", r.dataImage);
  row("total, metadata excluded", r.flashUsed(),
      budgetNote(r.flashUsed(), b.flash));
  row("metadata block", r.metadata);
  s << "RAM (" << r.ramRegion << " B)\n";
  row("RAM vector table", r.ramVectors);
  row(".data", r.data);
  row(".bss", r.bss);
  row("static data (.data + .bss)", r.staticRam(),
      budgetNote(r.staticRam(), b.staticRam));
  row("stack reserve", r.stackReserve);
  // An overfull RAM shows 0 free, since the unsigned difference would wrap to a huge number;
  // limitViolations names the excess.
  row("free", r.ramRegion >= r.ramUsed() ? r.ramRegion - r.ramUsed() : 0);
  s << "Stack\n";
  row("worst case", report.stack.worstCase,
      budgetNote(report.stack.worstCase, b.stack));
  row("room above .bss", r.stackRoom(), "the chip's limit");
  s << "  deepest chain: ";
  for (std::size_t i = 0; i < report.stack.path.size(); ++i) s << (i ? " > " : "") << printable(report.stack.path[i]);
  if (report.exceptionFrame != 0) s << " + exception frame (" << report.exceptionFrame << ")";
  s << '\n';
  if (!report.outsideGraph.empty()) {
    s << "  library routines outside the call graph (deepest frame added):";
    for (const auto& [name, frame] : report.outsideGraph) s << ' ' << printable(name) << " (" << frame << ")";
    s << '\n';
  }
  if (!report.stack.unknownFrames.empty()) {
    s << "  frames not measured (counted as 0):";
    for (const std::string& n : report.stack.unknownFrames) s << ' ' << printable(n);
    s << '\n';
  }
  const auto violations = budgetViolations(report);
  if (violations.empty()) {
    s << "Within budget.\n";
  } else {
    for (const std::string& v : violations) s << "OVER BUDGET: " << printable(v) << '\n';
    s << "  (the budgets are goals of the shipped demos, checked by their tests; this image builds and runs)\n";
  }
  const auto limits = limitViolations(report);
  if (limits.empty()) {
    s << "Within the chip's limits.\n";
  } else {
    for (const std::string& v : limits) s << "OVER THE CHIP'S LIMIT: " << printable(v) << '\n';
  }
  return s.str();
}

// Strings go through jsonString and the rest are plain numbers or booleans. Elements after the
// first write their own leading comma, so empty lists stay valid JSON.
std::string reportJson(const SizeReport& report) {
  const Regions& r = report.regions;
  std::ostringstream s;
  s << "{\n  \"image\": " << jsonString(report.image) << ",\n";
  s << "  \"flash\": {\"region\": " << r.flashRegion << ", \"vectors\": " << r.vectors << ", \"text\": " << r.text
    << ", \"rodata\": " << r.rodata << ", \"data_image\": " << r.dataImage << ", \"total\": " << r.flashUsed()
    << ", \"metadata\": " << r.metadata << ", \"budget\": " << report.budgets.flash << "},\n";
  s << "  \"ram\": {\"region\": " << r.ramRegion << ", \"vector_table\": " << r.ramVectors << ", \"data\": " << r.data
    << ", \"bss\": " << r.bss << ", \"static\": " << r.staticRam() << ", \"stack_reserve\": " << r.stackReserve
    << ", \"stack_room\": " << r.stackRoom() << ", \"budget\": " << report.budgets.staticRam << "},\n";
  s << "  \"stack\": {\"worst_case\": " << report.stack.worstCase << ", \"exception_frame\": " << report.exceptionFrame
    << ", \"budget\": " << report.budgets.stack << ", \"path\": [";
  for (std::size_t i = 0; i < report.stack.path.size(); ++i) s << (i ? ", " : "") << jsonString(report.stack.path[i]);
  s << "], \"outside_graph\": {";
  bool first = true;
  for (const auto& [name, frame] : report.outsideGraph) {
    s << (first ? "" : ", ") << jsonString(name) << ": " << frame;
    first = false;
  }
  s << "}, \"unmeasured\": [";
  for (std::size_t i = 0; i < report.stack.unknownFrames.size(); ++i)
    s << (i ? ", " : "") << jsonString(report.stack.unknownFrames[i]);
  s << "]},\n";
  const auto violations = budgetViolations(report);
  s << "  \"within_budget\": " << (violations.empty() ? "true" : "false") << ",\n  \"violations\": [";
  for (std::size_t i = 0; i < violations.size(); ++i) s << (i ? ", " : "") << jsonString(violations[i]);
  s << "],\n";
  const auto limits = limitViolations(report);
  s << "  \"within_limits\": " << (limits.empty() ? "true" : "false") << ",\n  \"limit_violations\": [";
  for (std::size_t i = 0; i < limits.size(); ++i) s << (i ? ", " : "") << jsonString(limits[i]);
  s << "]\n}\n";
  return s.str();
}

}  // namespace sim::firmware_image

namespace sim::firmware_image {

// Estimates a function's stack use by adding up the PUSH and SUB SP instructions among its first
// eight halfwords. Later pushes and the frames of functions it calls are not seen. Example: 0xB5F0
// pushes r4-r7 and lr, 5 registers or 20 bytes, and 0xB084 reserves 4 words or 16 bytes, giving
// 36.
std::uint32_t thumbPrologueFrame(std::span<const std::uint8_t> code) {
  constexpr std::size_t kLookAhead = 8;  // halfwords
  std::uint32_t frame = 0;
  for (std::size_t i = 0; i + 1 < code.size() && i / 2 < kLookAhead; i += 2) {
    // Thumb code is stored low byte first: F0 B5 reads as 0xB5F0. The loop condition leaves out an
    // odd last byte.
    const std::uint16_t op = static_cast<std::uint16_t>(code[i] | code[i + 1] << 8);
    if ((op & 0xFE00) == 0xB400) {  // PUSH {r0-r7[, lr]}
      // Bits 0 to 7 stand for r0-r7 and bit 8 for lr; each set bit is one 4-byte register.
      frame += 4 * static_cast<std::uint32_t>(__builtin_popcount(op & 0x1FF));
    } else if ((op & 0xFF80) == 0xB080) {  // SUB SP, SP, #imm7 * 4
      frame += 4 * static_cast<std::uint32_t>(op & 0x7F);
    }
  }
  return frame;
}

// Lists functions that are in the image but have no node, with an estimated frame each. The size
// command adds the deepest of them to the worst case, as the graph cannot tell where they are
// called.
std::map<std::string, std::uint32_t> functionsOutsideGraph(const ElfFile& elf, const CallGraph& graph,
                                                           const std::vector<std::string>& ignore) {
  std::map<std::string, std::uint32_t> out;
  for (const ElfSymbol& sym : elf.symbols()) {
    if (sym.type != kSymbolFunc || sym.size == 0 || graph.nodes.count(sym.name) != 0) continue;
    if (std::find(ignore.begin(), ignore.end(), sym.name) != ignore.end()) continue;
    // Section 0 marks an undefined symbol, and reserved indexes such as that of absolute symbols
    // lie beyond the table; neither has code to read.
    if (sym.section == 0 || sym.section >= elf.sections().size()) continue;
    const ElfSection& sec = elf.sections()[sym.section];
    // Bit 0 of a Thumb function's value marks the instruction set and is not part of the address:
    // 0x1101 means code at 0x1100.
    const std::uint32_t start = sym.value & ~1u;
    // Testing start against the section's address first keeps the subtraction from wrapping.
    if (!sec.hasBytes() || start < sec.addr || start - sec.addr >= sec.size) continue;
    const auto bytes = elf.sectionBytes(sec).subspan(start - sec.addr);
    // The symbol's size is cut to what is left of the section, because first() must not be asked
    // for more bytes than the span holds.
    out[sym.name] = thumbPrologueFrame(bytes.first(std::min<std::size_t>(bytes.size(), sym.size)));
  }
  return out;
}

}  // namespace sim::firmware_image
