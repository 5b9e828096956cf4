/*
 * Builds a call tree from the CPU's block starts and charges the cycles between two starts to one
 * node of it. onBlockStart first pays the elapsed time to the leaf being left, then takes the new
 * block for a return, a call, a jump into another function or a continuation, and enterInlined
 * picks the new leaf. Nodes, names and inline chains refer to each other by index, because their
 * vectors grow during the run. finish() has to come before the reports, or the last block's cycles
 * are missing from them.
 */
#include "sim/run/profiler.h"

#include "sim/common/printable.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

namespace sim::emu {
namespace {

constexpr std::uint32_t kFlashBytes = 0x8000;
constexpr std::size_t kMaxFrames = 256;  // deeper than any program of this board: a runaway recursion

}  // namespace

// The caches have one slot per halfword, since Thumb code starts at even addresses: 0x8000 bytes
// give 16384 slots. symbols is held by reference and must outlive the profiler.
Profiler::Profiler(const Symbolizer& symbols)
    : symbols_(symbols), by_halfword_(kFlashBytes / 2, 0), inlined_of_halfword_(kFlashBytes / 2, 0) {}

// Equal names share one index, so a function that is called in one place and inlined in another
// adds up in a single row. names_ and calls_ grow together and stay parallel.
int Profiler::nameIndex(const std::string& name) {
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (names_[i] == name) return static_cast<int>(i);
  }
  names_.push_back(name);
  calls_.push_back(0);
  return static_cast<int>(names_.size() - 1);
}

// The reference returned points into inlined_chains_, and a later lookup that adds a chain can
// invalidate it; use or copy it before the next call.
const std::vector<int>& Profiler::inlinedAt(std::uint32_t address) {
  static const std::vector<int> kNone;
  const std::uint32_t a = address & ~1u;
  if (a >= kFlashBytes) return kNone;
  std::int32_t& slot = inlined_of_halfword_[a / 2];
  if (slot == 0) {
    const std::vector<std::string>& chain = symbols_.inlineChain(a);
    std::vector<int> ids;
    // Entry 0 is the symbol's own function, which current_ already stands for, so a chain of main,
    // drawDemoScene, pixel yields the indices of the last two.
    for (std::size_t i = 1; i < chain.size(); ++i) ids.push_back(nameIndex(chain[i]));
    auto it = std::find(inlined_chains_.begin(), inlined_chains_.end(), ids);
    if (it == inlined_chains_.end()) {
      inlined_chains_.push_back(ids);
      it = inlined_chains_.end() - 1;
    }
    slot = static_cast<std::int32_t>(it - inlined_chains_.begin()) + 1;
  }
  return inlined_chains_[static_cast<std::size_t>(slot - 1)];
}

// Only the part of the chain beyond the common prefix counts as entered: going from {A, B} to {A,
// C} adds one call to C and none to A, and staying in {A, B} adds none.
void Profiler::enterInlined(const std::vector<int>& before, std::uint32_t address) {
  const std::vector<int>& now = inlinedAt(address);
  std::size_t same = 0;
  while (same < before.size() && same < now.size() && before[same] == now[same]) ++same;
  for (std::size_t i = same; i < now.size(); ++i) ++calls_[static_cast<std::size_t>(now[i])];
  leaf_ = current_;
  for (int f : now) leaf_ = child(leaf_, f);
  // Assigned last, because before may be inlined_ itself.
  inlined_ = now;
}

int Profiler::functionOf(std::uint32_t address) {
  const std::uint32_t a = address & ~1u;
  if (a < kFlashBytes && by_halfword_[a / 2] != 0) return by_halfword_[a / 2] - 1;
  std::string name;
  if (const FunctionSymbol* f = symbols_.function(a)) {
    // From the image's symbol table: shown escaped in profile.txt, on the
    // terminal and in profile.folded, where a line end would forge a stack.
    name = printable(f->name);
  } else {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(a));
    name = a < kFlashBytes ? std::string("(no symbol) ") + buf : std::string("(RAM code) ") + buf;
  }
  const int index = nameIndex(name);
  // Code outside flash has no slot and is looked up again at every block.
  if (a < kFlashBytes) by_halfword_[a / 2] = index + 1;
  return index;
}

// Finds or adds the node for function under parent, so repeated calls along the same path share
// one node while recursion makes a deeper one. A negative parent searches the roots.
int Profiler::child(int parent, int function) {
  if (parent >= 0) {
    for (int c : nodes_[static_cast<std::size_t>(parent)].children) {
      if (nodes_[static_cast<std::size_t>(c)].function == function) return c;
    }
  } else {
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      if (nodes_[i].parent < 0 && nodes_[i].function == function) return static_cast<int>(i);
    }
  }
  const int id = static_cast<int>(nodes_.size());
  nodes_.push_back(Node{function, parent, 0, {}});
  if (parent >= 0) nodes_[static_cast<std::size_t>(parent)].children.push_back(id);
  return id;
}

void Profiler::onBlockStart(std::uint32_t address, Cycles now, Flow prev_flow, std::uint32_t prev_fallthrough,
                            std::uint32_t lr) {
  // This runs before current_ and leaf_ move, since the time passed belongs to the block that just
  // ended.
  if (leaf_ >= 0 && now > last_) {
    nodes_[static_cast<std::size_t>(leaf_)].self += now - last_;
    counted_ += now - last_;
  }
  last_ = now;
  const int f = functionOf(address);
  if (current_ < 0) {
    // The first block has no caller: its function becomes a root and gets no call counted.
    current_ = child(-1, f);
    enterInlined({}, address);
    return;
  }
  const std::uint32_t a = address & ~1u;
  // A return: the address a frame's call will come back to.
  for (std::size_t k = frames_.size(); k-- > 0 && frames_.size() - k <= 4;) {
    // Tested before the call rule, whatever flow led here. Only the four newest frames are
    // compared: with 10 frames, k runs from 9 to 6. A match below the top also drops the frames
    // above it.
    if (frames_[k].return_address == a) {
      current_ = frames_[k].caller;
      // Taken out before resize destroys the frame. Comparing with the chain at the call keeps a
      // return into the same inlined function from counting as a new entry.
      const std::vector<int> before = std::move(frames_[k].inlined);
      frames_.resize(k);
      if (nodes_[static_cast<std::size_t>(current_)].function != f) {
        current_ = child(nodes_[static_cast<std::size_t>(current_)].parent, f);
      }
      enterInlined(before, address);
      return;
    }
  }
  // An indirect branch is a call if it left the address after itself in LR, as BLX does; bit 0 of
  // LR is the Thumb bit and is masked off.
  const bool call = prev_flow == Flow::Call || (prev_flow == Flow::Indirect && (lr & ~1u) == prev_fallthrough);
  // With the stack full, a call is handled like a jump below, so the tree stops growing deeper.
  if (call && frames_.size() < kMaxFrames) {
    // The callee hangs under the inlined function the call was made from:
    // the call instruction's own (a block may have begun in another one).
    const std::uint32_t site = prev_fallthrough - (prev_flow == Flow::Call ? 4u : 2u);
    // The frame keeps current_, not from, because the return goes back to the symbol's function
    // and enterInlined finds the inlined level again.
    int from = current_;
    for (int fn : inlinedAt(site)) from = child(from, fn);
    frames_.push_back(Frame{prev_fallthrough, current_, inlinedAt(site)});
    current_ = child(from, f);
    ++calls_[static_cast<std::size_t>(f)];
    enterInlined({}, address);
    return;
  }
  if (nodes_[static_cast<std::size_t>(current_)].function != f) {
    // A tail call or a jump into another function: it takes the caller's place.
    current_ = child(nodes_[static_cast<std::size_t>(current_)].parent, f);
    // frames_ stays as it is, so when the new function returns, it matches the frame of the call
    // it replaced.
    ++calls_[static_cast<std::size_t>(f)];
    enterInlined({}, address);
    return;
  }
  enterInlined(inlined_, address);
}

void Profiler::finish(Cycles end) {
  if (leaf_ >= 0 && end > last_) {
    nodes_[static_cast<std::size_t>(leaf_)].self += end - last_;
    counted_ += end - last_;
  }
  // Moving last_ on means a second call with the same end adds nothing.
  last_ = end;
}

std::vector<FunctionProfile> Profiler::functions() const {
  std::vector<FunctionProfile> out(names_.size());
  for (std::size_t i = 0; i < names_.size(); ++i) {
    out[i].name = names_[i];
    out[i].calls = calls_[i];
  }
  for (const Node& n : nodes_) {
    out[static_cast<std::size_t>(n.function)].self += n.self;
    // Total: once per function on the node's path, recursion counted once.
    std::set<int> seen;
    // For the path A;B;A with 10 cycles in the last node, A and B each gain 10 in total; without
    // the set A would gain 20.
    for (int k = static_cast<int>(&n - nodes_.data()); k >= 0; k = nodes_[static_cast<std::size_t>(k)].parent) {
      const int fn = nodes_[static_cast<std::size_t>(k)].function;
      if (seen.insert(fn).second) out[static_cast<std::size_t>(fn)].total += n.self;
    }
  }
  std::sort(out.begin(), out.end(), [](const FunctionProfile& a, const FunctionProfile& b) {
    return a.self != b.self ? a.self > b.self : a.name < b.name;
  });
  return out;
}

std::string Profiler::table(std::size_t rows) const {
  const auto fs = functions();
  std::string s;
  char line[256];
  std::snprintf(line, sizeof line, "  %14s %7s  %14s %7s  %9s  %s\n", "self cycles", "self %", "total cycles",
                "total %", "calls", "function");
  s += line;
  // An empty run divides by 1, which prints 0 % instead of NaN.
  const double all = counted_ == 0 ? 1.0 : static_cast<double>(counted_);
  std::size_t n = 0;
  for (const FunctionProfile& f : fs) {
    if (rows != 0 && n++ == rows) break;
    std::snprintf(line, sizeof line, "  %14llu %6.2f%%  %14llu %6.2f%%  %9llu  %s\n",
                  static_cast<unsigned long long>(f.self), 100.0 * static_cast<double>(f.self) / all,
                  static_cast<unsigned long long>(f.total), 100.0 * static_cast<double>(f.total) / all,
                  static_cast<unsigned long long>(f.calls), f.name.c_str());
    s += line;
  }
  return s;
}

std::string Profiler::collapsed() const {
  std::map<std::string, Cycles> lines;
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    if (nodes_[i].self == 0) continue;
    std::vector<int> path;
    for (int k = static_cast<int>(i); k >= 0; k = nodes_[static_cast<std::size_t>(k)].parent) path.push_back(k);
    std::string key;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
      std::string name = names_[static_cast<std::size_t>(nodes_[static_cast<std::size_t>(*it)].function)];
      // The output format separates functions with ';' and the count with a space, so neither may
      // occur inside a name.
      for (char& c : name) c = (c == ';' || c == ' ') ? '_' : c;
      key += (key.empty() ? "" : ";") + name;
    }
    // Different nodes can spell the same path once names are replaced; their cycles are added into
    // one line.
    lines[key] += nodes_[i].self;
  }
  std::string s;
  for (const auto& [k, v] : lines) s += k + " " + std::to_string(v) + "\n";
  return s;
}

}  // namespace sim::emu
