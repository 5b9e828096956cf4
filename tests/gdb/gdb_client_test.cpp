// The real client against the real images: gdb-multiarch driven command by
// command through its standard input, boardsim with its GDB server on a free
// loopback port. Every debugged run is then compared with a plain run of the
// same options: halting, stepping and watching must not move emulated time,
// so the link traces are the same bytes.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hw/psoc4/memory_map.h"
#include "hw/psoc4/registers.h"
#include "sim/cpu/demo_cycle.h"
#include "sim/cpu/elf_image.h"
#include "sim/gdb/rsp.h"
#include "hw/armv6m/system.h"
#include "tests/emu/snippet.h"
#include "tests/emu/thumb_asm.h"
#include "tests/gdb/process.h"

namespace {

namespace fs = std::filesystem;
using gdbtest::Child;

const std::string kGfxElf = std::string(DB_SOURCE_DIR) + "/build/firmware/gfxdemo/gfxdemo.elf";
const std::string kTextElf = std::string(DB_SOURCE_DIR) + "/build/firmware/textdemo/textdemo.elf";
// gfxdemo's debug build: no link-time optimisation, every function its own.
const std::string kGfxDebugElf = std::string(DB_SOURCE_DIR) + "/build/firmware/gfxdemo/debug/gfxdemo.elf";
const std::string kGfxMain = std::string(DB_SOURCE_DIR) + "/gfxdemo/main.cpp";

std::string readFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Two files byte for byte; on a difference the first line that differs
// (a diff of the whole traces would take gtest minutes).
::testing::AssertionResult sameFile(const fs::path& a, const fs::path& b) {
  const std::string x = readFile(a), y = readFile(b);
  if (x == y) return ::testing::AssertionSuccess();
  std::size_t i = 0;
  while (i < x.size() && i < y.size() && x[i] == y[i]) ++i;
  const std::size_t line = x.rfind('\n', i == 0 ? 0 : i - 1);
  const std::size_t from = line == std::string::npos ? 0 : line + 1;
  return ::testing::AssertionFailure() << a << " and " << b << " differ from byte " << i << ": '"
                                       << x.substr(from, 60) << "' against '" << y.substr(from, 60) << "'";
}

struct Row {
  std::uint64_t ns;
  unsigned dc;
  unsigned byte;
};

std::vector<Row> linkRows(const fs::path& csv) {
  std::vector<Row> rows;
  std::istringstream in(readFile(csv));
  std::string line;
  while (std::getline(in, line)) {
    Row r{};
    unsigned long long ns = 0;
    unsigned long frame = 0;
    if (std::sscanf(line.c_str(), "%llu,%lu,%u,%x", &ns, &frame, &r.dc, &r.byte) == 4) {
      r.ns = ns;
      rows.push_back(r);
    }
  }
  return rows;
}

// gdb-multiarch reading commands from a pipe; each command's output ends at
// an echoed marker, so the test always knows a command has finished.
class Gdb {
 public:
  Gdb(const std::string& elf, int port, const std::vector<std::string>& before_connect = {})
      : child_(elf.empty() ? std::vector<std::string>{DB_GDB, "-nx", "-q"}
                           : std::vector<std::string>{DB_GDB, "-nx", "-q", "-readnow", elf}) {
    run("set pagination off");
    run("set height 0");
    run("set width 0");
    run("set confirm off");
    for (const std::string& c : before_connect) run(c);
    connected = run("target remote 127.0.0.1:" + std::to_string(port));
  }
  std::string run(const std::string& command) {
    const std::string marker = "@@" + std::to_string(++n_) + "@@";
    child_.write(command + "\necho " + marker + "\\n\n");
    const auto end = child_.expect(marker + "\n", pos_);
    if (!end) {
      ADD_FAILURE() << "gdb did not finish '" << command << "'; output so far:\n" << child_.out().substr(pos_);
      return "";
    }
    std::string out = child_.out().substr(pos_, *end - pos_ - marker.size() - 1);
    pos_ = *end;
    // The prompt comes before each command's output.
    for (std::size_t at; (at = out.find("(gdb) ")) != std::string::npos;) out.erase(at, 6);
    return out;
  }
  // Waits for asynchronous output (a stop after an interrupt).
  bool expect(const std::string& text) {
    const auto end = child_.expect(text, pos_);
    if (end) pos_ = *end;
    return end.has_value();
  }
  int quit() {
    child_.write("quit\n");
    child_.closeInput();
    return child_.wait();
  }
  std::string connected;

 private:
  Child child_;
  std::size_t pos_ = 0;
  int n_ = 0;
};

std::uint64_t number(const std::string& text, const std::string& pattern) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(pattern))) {
    ADD_FAILURE() << "no '" << pattern << "' in:\n" << text;
    return 0;
  }
  return std::stoull(m[1].str(), nullptr, 0);
}

// "time N ns (...), C cycles, B bytes sent"
std::uint64_t monitorNs(Gdb& g) { return number(g.run("monitor time"), "time ([0-9]+) ns"); }

// The image's instructions from the cross objdump, by address.
struct Insn {
  unsigned size;
  std::string mnemonic;
  std::string operands;
};
std::map<std::uint32_t, Insn> disassembly(const std::string& elf) {
  std::map<std::uint32_t, Insn> m;
  FILE* raw = popen((std::string(DB_ARM_OBJDUMP) + " -d " + elf + " 2>/dev/null").c_str(), "r");
  char line[512];
  const std::regex insn(R"(^\s*([0-9a-f]+):\s+([0-9a-f]{4})( [0-9a-f]{4})?\s+(\S+)\s*(.*)$)");
  while (raw != nullptr && std::fgets(line, sizeof line, raw) != nullptr) {
    line[std::strcspn(line, "\n")] = '\0';
    std::cmatch c;
    if (std::regex_match(line, c, insn) && c[4].str() != ".word" && c[4].str() != ".short") {
      m[static_cast<std::uint32_t>(std::stoul(c[1].str(), nullptr, 16))] =
          Insn{c[3].matched ? 4u : 2u, c[4].str(), c[5].str()};
    }
  }
  if (raw != nullptr) pclose(raw);
  return m;
}

class GdbClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(DB_GDB).empty()) GTEST_SKIP() << "gdb-multiarch not found (scripts/install-deps.sh installs it)";
    dir_ = fs::temp_directory_path() / ("gdb_client_test_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir_);
  }
  void needImages() {
    if (!fs::exists(kGfxElf) || !fs::exists(kTextElf)) GTEST_SKIP() << "firmware images not built (scripts/build-firmware.sh)";
  }
  void needDebugImage() {
    if (!fs::exists(kGfxDebugElf)) GTEST_SKIP() << kGfxDebugElf << " is not built (./run.sh gfxdemo builds it)";
  }

  // boardsim with the server on a free port; the port it printed.
  std::unique_ptr<Child> startServer(std::vector<std::string> args, int* port) {
    std::vector<std::string> argv{DB_BOARDSIM};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.insert(argv.end(), {"--gdb", "0"});
    auto c = std::make_unique<Child>(argv, true);
    const auto at = c->expect("listening on 127.0.0.1:", 0, true);
    if (!at) {
      ADD_FAILURE() << "boardsim printed no port: " << c->err();
      return c;
    }
    c->expect(",", *at, true);
    *port = std::stoi(c->err().substr(*at));
    return c;
  }
  int plainRun(const std::vector<std::string>& args) {
    std::vector<std::string> argv{DB_BOARDSIM};
    argv.insert(argv.end(), args.begin(), args.end());
    Child c(argv, true);
    return c.wait();
  }

  fs::path dir_;
};

// Break at a driver call, read its arguments, finish it, step through the
// scene's pause, photograph the second pause: and the run's link trace is
// the plain run's to the byte.
TEST_F(GdbClientTest, DriverCallPauseAndScreenshotLeaveTheRunUnchanged) {
  needImages();
  // One demo cycle: it ends as the link wakes up after the second pause.
  const std::vector<std::string> common{"--image", kGfxElf, "--no-gif", "--no-vcd"};
  auto with = [&](const char* out) {
    std::vector<std::string> a = common;
    a.insert(a.end(), {"--out", (dir_ / out).string()});
    return a;
  };
  ASSERT_EQ(plainRun(with("plain")), 0);

  int port = 0;
  // Under --gdb a run has no limit unless given: the same one cycle, so the
  // detach below lets it go on to the plain run's end.
  std::vector<std::string> debugged = with("debugged");
  debugged.insert(debugged.end(), {"--cycles", "1"});
  auto server = startServer(debugged, &port);
  ASSERT_GT(port, 0);
  Gdb g(kGfxElf, port);
  EXPECT_NE(g.connected.find("Reset_Handler"), std::string::npos) << g.connected;

  // The scene's first rectangle: ILI9341_fillRect(10, 10, 15, 20, kMagenta).
  g.run("break ILI9341_fillRect");
  const std::string hit = g.run("continue");
  EXPECT_NE(hit.find("ILI9341_fillRect (x=10, y=10, w=15, h=20, color=63519)"), std::string::npos) << hit;
  const std::uint64_t t_call = monitorNs(g);
  g.run("delete");
  g.run("break pixelRun");
  const std::string run_hit = g.run("continue");
  EXPECT_NE(run_hit.find("pixelRun (color=color@entry=63519, count=count@entry=300)"), std::string::npos) << run_hit;
  // The pixel run's arguments in the argument registers: colour and count.
  const std::string regs = g.run("info registers r0 r1");
  EXPECT_EQ(number(regs, R"(r0\s+(0x[0-9a-f]+))"), 0xF81Fu) << regs;
  EXPECT_EQ(number(regs, R"(r1\s+(0x[0-9a-f]+))"), 300u) << regs;
  const std::string fin = g.run("finish");
  EXPECT_NE(fin.find("drawDemoScene"), std::string::npos) << fin;
  const std::uint64_t t_done = monitorNs(g);

  // Into the scene's 2 s pause, and line steps through its polling loop:
  // each one crosses whole skipped waits (a millisecond tick apiece) and
  // lands inside the delay.
  g.run("delete");
  g.run("break CyDelay if $r0 == 2000");
  EXPECT_NE(g.run("continue").find("CyDelay"), std::string::npos);
  const std::uint64_t t_pause = monitorNs(g);
  g.run("delete");
  for (int i = 0; i < 8; ++i) g.run("next");
  const std::string where = g.run("bt 1");
  EXPECT_NE(where.find("CyDelay"), std::string::npos) << where;
  const std::uint64_t t_in = monitorNs(g);
  EXPECT_GT(t_in, t_pause + 1'000'000u) << "no tick of the delay went by";
  EXPECT_LT(t_in, t_pause + 2'000'000'000ull);

  // The second demo pause (1000 ms on the magenta screen), once the delay
  // has waited for the last byte to leave: the glass as it stands all
  // through the pause.
  g.run("break CyDelay if $r0 == 1000");
  g.run("continue");
  g.run("delete");
  EXPECT_NE(g.run("next").find("kSysTickRvr"), std::string::npos);
  const std::string shot = g.run("monitor screenshot at-second-pause.png");
  EXPECT_NE(shot.find("written to"), std::string::npos) << shot;
  g.run("detach");
  EXPECT_EQ(g.quit(), 0);
  EXPECT_EQ(server->wait(), 0) << server->err();

  EXPECT_TRUE(sameFile(dir_ / "debugged" / "link.csv", dir_ / "plain" / "link.csv"))
      << "the debugged run's link trace differs from the plain run's";
  // The emulator's own picture of that pause (the fourth of 10 ms or more).
  const fs::path plain_shot = dir_ / "plain" / "shot-04.png";
  ASSERT_TRUE(fs::exists(plain_shot));
  EXPECT_TRUE(sameFile(dir_ / "debugged" / "at-second-pause.png", plain_shot));

  // The rectangle's bytes: from the call on, up to the next command after
  // the finish, exactly its window and its 300 pixels. At the finish at most
  // the FIFO (4) and the shifter (1) still held some of them.
  std::vector<std::pair<unsigned, unsigned>> expected{{0, 0x2A}, {1, 0}, {1, 10}, {1, 0}, {1, 24}, {0, 0x2B},
                                                      {1, 0},    {1, 10}, {1, 0}, {1, 29}, {0, 0x2C}};
  for (int i = 0; i < 300; ++i) {
    expected.push_back({1, 0xF8});
    expected.push_back({1, 0x1F});
  }
  std::vector<std::pair<unsigned, unsigned>> got;
  std::size_t by_finish = 0;
  for (const Row& r : linkRows(dir_ / "plain" / "link.csv")) {
    if (r.ns <= t_call) continue;
    if (r.ns > t_done && r.dc == 0) break;
    got.push_back({r.dc, r.byte});
    if (r.ns <= t_done) ++by_finish;
  }
  EXPECT_EQ(got, expected);
  EXPECT_GE(by_finish + 5, expected.size());
}

// Under --gdb with no limit given the run does not end after one demo
// cycle: it goes on until the client ends it (here a detach, which then
// writes the outputs and exits 0), and the host time in the summary leaves
// out the time the CPU stood halted for the client.
TEST_F(GdbClientTest, ASessionWithoutALimitLastsUntilTheClientEndsIt) {
  needImages();
  const fs::path out = dir_ / "session";
  const auto t0 = std::chrono::steady_clock::now();
  int port = 0;
  auto server = startServer({"--image", kGfxElf, "--no-gif", "--no-vcd", "--no-html", "--out", out.string()}, &port);
  ASSERT_GT(port, 0);
  Gdb g(kGfxElf, port);
  // Halted at the reset handler for a while: that host time is the client's.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  // The magenta second of the third demo cycle: past where a plain run ends.
  g.run("break CyDelay if $r0 == 1000");
  for (int cycle = 1; cycle <= 3; ++cycle) {
    const std::string hit = g.run("continue");
    ASSERT_NE(hit.find("CyDelay"), std::string::npos) << "cycle " << cycle << ": " << hit;
  }
  const std::uint64_t ns = monitorNs(g);
  EXPECT_GT(ns, 2 * 3'460'000'000ull) << "two whole demo cycles and more";
  // The debugger's view of a block: its registers, and which words of its
  // page are reserved (a dump across the page reads them as 0).
  const std::string systick = g.run("monitor registers SysTick");
  EXPECT_NE(systick.find("SYST_CSR"), std::string::npos) << systick;
  EXPECT_NE(systick.find("  reserved: every other word of 0xE000E010..0xE000E01F (reads 0 to the debugger"),
            std::string::npos)
      << systick;
  // The core's own blocks from their tables too (the interpreter puts them
  // on the system page): CPUID's constant, the SCB's words, the NVIC's
  // eight priority words.
  const std::string scb = g.run("monitor registers SCB");
  EXPECT_EQ(number(scb, R"(CPUID +0xE000ED00  ro  (0x[0-9A-F]+))"), 0x410C'C200u) << scb;
  EXPECT_NE(scb.find("SHPR3"), std::string::npos) << scb;
  const std::string nvic = g.run("monitor registers NVIC");
  EXPECT_NE(nvic.find("NVIC_IPR7"), std::string::npos) << nvic;
  EXPECT_NE(nvic.find("NVIC_ISER"), std::string::npos) << nvic;
  // A screenshot named without its extension gets it; another extension is refused, saying why.
  EXPECT_NE(g.run("monitor screenshot third-magenta").find("written to " + (out / "third-magenta.png").string()),
            std::string::npos);
  EXPECT_TRUE(fs::exists(out / "third-magenta.png"));
  EXPECT_NE(g.run("monitor screenshot third.jpg").find("the glass is written as PNG, name it third.png"),
            std::string::npos);
  g.run("detach");
  EXPECT_EQ(g.quit(), 0);
  EXPECT_EQ(server->wait(), 0) << server->err();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_NE(server->out().find("the debugger detached (no limit was given: the run ends with the session)"),
            std::string::npos)
      << server->out();
  std::ifstream f(out / "report.json");
  std::stringstream json;
  json << f.rdbuf();
  const double halted = std::stod(json.str().substr(json.str().find("\"halted_seconds\": ") + 18));
  const double host = std::stod(json.str().substr(json.str().find("\"host_seconds\": ") + 16));
  EXPECT_GE(halted, 1.2) << json.str();
  EXPECT_LE(host + halted, wall) << "the halted time is counted once, out of the host time";
  EXPECT_NE(server->out().find("s halted for the debugger not counted)"), std::string::npos) << server->out();
}

// The lines of gfxdemo's main() that hold a statement, read from the
// source as it stands: a change to the demo moves them, and the test with
// them. The demo-cycle mark is an address in a section of its own, no
// instruction, so no line to stop at.
std::vector<int> statementLinesOfMain() {
  std::ifstream in(kGfxMain);
  std::vector<int> lines;
  std::string line;
  bool inside = false;
  for (int n = 1; std::getline(in, line); ++n) {
    if (!inside) {
      inside = line.rfind("int main() {", 0) == 0;
      continue;
    }
    if (line == "}") break;
    std::string code = line.substr(0, line.find("//"));
    while (!code.empty() && code.back() == ' ') code.pop_back();
    // A statement ends in ';' ("for (;;) {" is the loop's head, no code).
    if (code.empty() || code.back() != ';' || code.find("BOARD_DEMO_CYCLE_") != std::string::npos) continue;
    lines.push_back(n);
  }
  return lines;
}

// The debug build: a breakpoint on every statement of main() lands on that
// very line, and each is hit, in the order of the program.
TEST_F(GdbClientTest, EveryLineOfGfxdemosMainIsABreakpointThatIsHit) {
  needDebugImage();
  const std::vector<int> lines = statementLinesOfMain();
  ASSERT_GE(lines.size(), 8u) << "main() of " << kGfxMain << " not found";
  int port = 0;
  auto server = startServer({"--image", kGfxDebugElf, "--no-gif", "--no-vcd", "--no-html", "--out", (dir_ / "out").string()},
                            &port);
  ASSERT_GT(port, 0);
  Gdb g(kGfxDebugElf, port);
  for (int n : lines) {
    const std::string set = g.run("break main.cpp:" + std::to_string(n));
    EXPECT_NE(set.find("main.cpp, line " + std::to_string(n) + "."), std::string::npos) << set;
  }
  std::vector<int> hit;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string stop = g.run("continue");
    std::smatch m;
    if (!std::regex_search(stop, m, std::regex(R"(Breakpoint \d+, main \(\) at \S*main\.cpp:(\d+))"))) {
      ADD_FAILURE() << "no breakpoint of main hit: " << stop;
      break;
    }
    hit.push_back(std::stoi(m[1].str()));
  }
  EXPECT_EQ(hit, lines) << "every statement once, in order, through the first demo cycle";
  g.run("kill");
  g.quit();
  server->wait();
}

// What an editor does: a breakpoint through GDB's machine interface, set
// before anything runs (-break-insert -f), resolves at once and is hit.
TEST_F(GdbClientTest, ABreakpointThroughTheMachineInterfaceIsHit) {
  needDebugImage();
  int port = 0;
  auto server = startServer({"--image", kGfxDebugElf, "--no-gif", "--no-vcd", "--no-html", "--out", (dir_ / "out").string()},
                            &port);
  ASSERT_GT(port, 0);
  Gdb g(kGfxDebugElf, port);
  std::string line;
  {
    std::ifstream in(kGfxMain);
    int n = 0;
    for (std::string l; std::getline(in, l);) {
      ++n;
      if (l.find("drawDemoScene();") != std::string::npos) line = std::to_string(n);
    }
  }
  ASSERT_FALSE(line.empty()) << "no drawDemoScene(); in " << kGfxMain;
  const std::string mi = g.run("interpreter-exec mi \"-break-insert -f main.cpp:" + line + "\"");
  EXPECT_NE(mi.find("^done,bkpt={"), std::string::npos) << mi;
  EXPECT_NE(mi.find("line=\"" + line + "\""), std::string::npos) << mi;
  EXPECT_EQ(mi.find("pending"), std::string::npos) << "the breakpoint stayed pending: " << mi;
  const std::string stop = g.run("continue");
  EXPECT_NE(stop.find("main () at " + std::string(DB_SOURCE_DIR) + "/gfxdemo/main.cpp:" + line), std::string::npos)
      << stop;
  g.run("kill");
  g.quit();
  server->wait();
}

// finish out of a drawing function returns to its caller on a breakpoint at
// the return address: no single step per instruction of the function (the
// remote log counts them), the time the circle took gone by.
TEST_F(GdbClientTest, FinishOutOfADrawingFunctionReturnsOnABreakpoint) {
  needDebugImage();
  int port = 0;
  auto server = startServer({"--image", kGfxDebugElf, "--no-gif", "--no-vcd", "--no-html", "--out", (dir_ / "out").string()},
                            &port);
  ASSERT_GT(port, 0);
  const fs::path log = dir_ / "remote.log";
  Gdb g(kGfxDebugElf, port, {"set remotelogfile " + log.string()});
  g.run("break ILI9341_fillCircle");
  EXPECT_NE(g.run("continue").find("ILI9341_fillCircle (x0=x0@entry=15, y0=y0@entry=80, r=r@entry=10"),
            std::string::npos);
  g.run("delete");
  const std::uint64_t before = monitorNs(g);
  auto steps = [&] {
    const std::string text = readFile(log);
    std::size_t n = 0;
    for (std::size_t at = text.find("vCont;s"); at != std::string::npos; at = text.find("vCont;s", at + 1)) ++n;
    return n;
  };
  const std::size_t steps_before = steps();
  const std::string fin = g.run("finish");
  EXPECT_NE(fin.find("Run till exit from #0  ILI9341_fillCircle"), std::string::npos) << fin;
  EXPECT_NE(fin.find("drawDemoScene () at " + std::string(DB_SOURCE_DIR) + "/gfxdemo/main.cpp:"), std::string::npos)
      << fin;
  const std::uint64_t after = monitorNs(g);
  EXPECT_GT(after, before + 100'000u) << "a disc of radius 10 takes more than 0.1 ms on the wire";
  EXPECT_LE(steps() - steps_before, 4u) << "finish single-stepped the function";
  g.run("kill");
  g.quit();
  server->wait();
}

// Arguments, locals and globals of the debug build read right: the font
// selected, the glyph a character is drawn from, its width and the font's
// height.
TEST_F(GdbClientTest, ArgumentsLocalsAndGlobalsShowTheRightFont) {
  needDebugImage();
  int port = 0;
  auto server = startServer({"--image", kGfxDebugElf, "--no-gif", "--no-vcd", "--no-html", "--out", (dir_ / "out").string()},
                            &port);
  ASSERT_GT(port, 0);
  Gdb g(kGfxDebugElf, port);
  g.run("break ILI9341_selectFont");
  g.run("continue");
  EXPECT_NE(g.run("info args").find("<system5x7_art::kFlash>"), std::string::npos) << "the scene selects System5x7 first";
  g.run("finish");
  EXPECT_NE(g.run("print Font").find("<system5x7_art::kFlash>"), std::string::npos);
  g.run("delete");
  // The title's first character, 'I', in System5x7: 5 columns, 7 rows.
  g.run("break ILI9341_putChar");
  EXPECT_NE(g.run("continue").find("c=73 'I'"), std::string::npos);
  g.run("delete");
  g.run("until " + std::to_string([] {
          std::ifstream in(std::string(DB_SOURCE_DIR) + "/drivers/ili9341/ILI9341.cpp");
          int n = 0, at = 0;
          for (std::string l; std::getline(in, l);) {
            ++n;
            if (at == 0 && l.find("if (x + w >= _width) x = u16(_width - w);") != std::string::npos) at = n;
          }
          return at;
        }()));
  const std::string locals = g.run("info locals");
  EXPECT_NE(locals.find("<system5x7_art::kFlash+"), std::string::npos) << locals;
  EXPECT_NE(locals.find("width = 5 '\\005'"), std::string::npos) << locals;
  EXPECT_NE(locals.find("height = 7"), std::string::npos) << locals;
  // The second font: Arial_14 for the line below the title.
  g.run("break ILI9341_selectFont");
  g.run("continue");
  EXPECT_NE(g.run("info args").find("<arial14_art::kFlash>"), std::string::npos);
  g.run("kill");
  g.quit();
  server->wait();
}

// Twenty single steps from the reset handler's first instruction: every
// one lands on the next instruction of the disassembly or, after a branch,
// on one of its successors; the stack pointer is the one the image loads.
TEST_F(GdbClientTest, StepsFromResetFollowTheDisassembly) {
  needImages();
  if (std::string(DB_ARM_OBJDUMP).empty()) GTEST_SKIP() << "arm-none-eabi-objdump not found";
  const auto code = disassembly(kGfxElf);
  ASSERT_FALSE(code.empty());
  const std::vector<std::string> args{"--image", kGfxElf, "--time-ms", "1", "--no-gif", "--no-vcd"};
  auto with = [&](const char* out) {
    std::vector<std::string> a = args;
    a.insert(a.end(), {"--out", (dir_ / out).string()});
    return a;
  };
  ASSERT_EQ(plainRun(with("plain")), 0);
  int port = 0;
  auto server = startServer(with("debugged"), &port);
  Gdb g(kGfxElf, port);

  std::uint32_t pc = static_cast<std::uint32_t>(number(g.run("p/x $pc"), R"(= (0x[0-9a-f]+))"));
  EXPECT_EQ(pc, 0xF10u);
  std::vector<std::uint32_t> pcs{pc};
  for (int i = 0; i < 20; ++i) {
    g.run("stepi");
    pcs.push_back(static_cast<std::uint32_t>(number(g.run("p/x $pc"), R"(= (0x[0-9a-f]+))")));
    if (i == 1) {
      // ldr r0, =__StackTop; mov sp, r0: the image's own stack at the top of RAM.
      const std::string sp = g.run("info registers sp");
      EXPECT_EQ(number(sp, R"(sp\s+(0x[0-9a-f]+))"), psoc4::kSramBase + psoc4::kSramSize) << sp;
    }
  }
  for (std::size_t i = 0; i + 1 < pcs.size(); ++i) {
    const auto it = code.find(pcs[i]);
    ASSERT_NE(it, code.end()) << "step " << i << " stopped between instructions at " << std::hex << pcs[i];
    const Insn& in = it->second;
    const bool branch = in.mnemonic[0] == 'b' && in.mnemonic != "bics";
    const bool pops_pc = in.mnemonic == "pop" && in.operands.find("pc") != std::string::npos;
    if (branch || pops_pc) {
      const std::uint32_t next = pcs[i + 1];
      const bool fall = next == pcs[i] + in.size;
      char target[16];
      std::snprintf(target, sizeof target, "%x", next);
      EXPECT_TRUE(fall || in.operands.find(target) != std::string::npos || in.mnemonic == "bx" || pops_pc)
          << std::hex << pcs[i] << " " << in.mnemonic << " " << in.operands << " went to " << next;
    } else {
      EXPECT_EQ(pcs[i + 1], pcs[i] + in.size) << "step " << i << " from " << std::hex << pcs[i] << " ("
                                               << in.mnemonic << ")";
    }
  }
  EXPECT_EQ(pcs[3], 0x1754u) << "the reset handler's call of board_start";
  g.run("detach");
  EXPECT_EQ(g.quit(), 0);
  EXPECT_EQ(server->wait(), 0) << server->err();
  EXPECT_TRUE(sameFile(dir_ / "debugged" / "link.csv", dir_ / "plain" / "link.csv"));
}

// A write watchpoint on a .bss variable stops right after the store that
// cleared it; one on the SPI master's data register right after the first
// byte written; the font table reads as the ELF holds it.
TEST_F(GdbClientTest, WatchpointsAndMemory) {
  needImages();
  if (std::string(DB_ARM_OBJDUMP).empty()) GTEST_SKIP() << "arm-none-eabi-objdump not found";
  const auto code = disassembly(kGfxElf);
  const std::vector<std::string> args{"--image", kGfxElf, "--time-ms", "150", "--no-gif", "--no-vcd"};
  auto with = [&](const char* out) {
    std::vector<std::string> a = args;
    a.insert(a.end(), {"--out", (dir_ / out).string()});
    return a;
  };
  ASSERT_EQ(plainRun(with("plain")), 0);
  int port = 0;
  auto server = startServer(with("debugged"), &port);
  Gdb g(kGfxElf, port);

  // The font table, byte for byte.
  const sim::emu::ImageResult image = sim::emu::loadElfFile(kGfxElf);
  ASSERT_TRUE(image.image);
  // The table is a constant the debug information only knows by value: its
  // address comes from the symbol table.
  std::uint32_t table = 0;
  if (FILE* p = popen((std::string(DB_ARM_OBJDUMP) + " -t -C " + kGfxElf).c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p) != nullptr) {
      if (std::strstr(buf, "system5x7_art::kFlash") != nullptr) table = static_cast<std::uint32_t>(std::stoul(buf, nullptr, 16));
    }
    pclose(p);
  }
  ASSERT_NE(table, 0u);
  char xcmd[64];
  std::snprintf(xcmd, sizeof xcmd, "x/486xb 0x%x", table);
  const std::string font = g.run(xcmd);
  std::vector<std::uint8_t> shown;
  std::uint32_t font_at = 0;
  std::istringstream lines(font);
  std::string line;
  while (std::getline(lines, line)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    if (font_at == 0) font_at = static_cast<std::uint32_t>(std::stoul(line.substr(0, line.find(' ')), nullptr, 16));
    std::istringstream vals(line.substr(colon + 1));
    std::string v;
    while (vals >> v) shown.push_back(static_cast<std::uint8_t>(std::stoul(v, nullptr, 16)));
  }
  ASSERT_EQ(shown.size(), 486u) << font;
  std::vector<std::uint8_t> elf_bytes;
  for (const auto& chunk : image.image->flash) {
    for (std::size_t i = 0; i < chunk.bytes.size(); ++i) {
      const std::uint32_t a = chunk.address + static_cast<std::uint32_t>(i);
      if (a >= font_at && a < font_at + 486) elf_bytes.push_back(chunk.bytes[i]);
    }
  }
  EXPECT_EQ(shown, elf_bytes);

  auto storeBefore = [&](const std::string& where) {
    const std::uint32_t pc = static_cast<std::uint32_t>(number(where, R"(= (0x[0-9a-f]+))"));
    auto it = code.lower_bound(pc);
    if (it == code.begin()) return std::string("none");
    --it;
    return it->second.mnemonic;
  };
  g.run("watch Font");
  const std::string bss = g.run("continue");
  EXPECT_NE(bss.find("Hardware watchpoint 1: Font"), std::string::npos) << bss;
  EXPECT_NE(bss.find("New value = (Font_t) 0x0"), std::string::npos) << bss;
  EXPECT_EQ(storeBefore(g.run("p/x $pc")).substr(0, 2), "st") << "not stopped right after a store";
  g.run("delete");
  g.run("watch *(volatile unsigned char*)0x400F0000");
  const std::string spi = g.run("continue");
  EXPECT_NE(spi.find("Hardware watchpoint 2"), std::string::npos) << spi;
  EXPECT_EQ(storeBefore(g.run("p/x $pc")).substr(0, 3), "str");
  const std::string t = g.run("monitor time");
  EXPECT_NE(t.find(", 0 bytes sent"), std::string::npos) << "the first byte is still shifting: " << t;
  const unsigned first = static_cast<unsigned>(number(spi, R"(New value = ([0-9]+))"));
  // The block as its register table names it: the write-only transmit data
  // shows the byte just written, the master is enabled, and the word after
  // the last register (no register there) reads 0 to the debugger.
  const std::string regs = g.run("monitor registers spi master");
  EXPECT_EQ(number(regs, R"(SPIM_TX_DATA +0x400F0000  wo  (0x[0-9A-F]+))"), first) << regs;
  EXPECT_EQ(number(regs, R"(SPIM_CONTROL +0x400F0008  rw  (0x[0-9A-F]+))") & psoc4::kSpimControlEnable, 1u) << regs;
  EXPECT_EQ(regs.find("GPIO"), std::string::npos) << "one block asked for: " << regs;
  EXPECT_NE(g.run("monitor registers uart").find("no block 'uart' (blocks: SPI master, GPIO"), std::string::npos);
  EXPECT_NE(g.run("x/2xw 0x400F000C").find(":\t0x00000001\t0x00000000"), std::string::npos)
      << "CLOCK_DIV 1, then a word with no register reading 0";
  g.run("delete");
  g.run("detach");
  EXPECT_EQ(g.quit(), 0);
  EXPECT_EQ(server->wait(), 0) << server->err();
  const auto rows = linkRows(dir_ / "debugged" / "link.csv");
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0].byte, first) << "the watchpoint stopped at another byte than the first one sent";
  EXPECT_TRUE(sameFile(dir_ / "debugged" / "link.csv", dir_ / "plain" / "link.csv"));
}

// A halt on the program's end-of-cycle mark, resumed: the pass counts once,
// and two cycles end where two cycles of a plain run end.
TEST_F(GdbClientTest, HaltOnTheCycleMarkCountsThePassOnce) {
  needImages();
  const std::vector<std::string> args{"--image", kGfxElf, "--cycles", "2", "--no-gif"};
  auto with = [&](const char* out) {
    std::vector<std::string> a = args;
    a.insert(a.end(), {"--out", (dir_ / out).string()});
    return a;
  };
  ASSERT_EQ(plainRun(with("plain")), 0);
  int port = 0;
  auto server = startServer(with("debugged"), &port);
  Gdb g(kGfxElf, port);
  const sim::emu::DemoCycleMarks marks = sim::emu::readDemoCycleMarks(kGfxElf);
  ASSERT_EQ(marks.end.size(), 1u);
  char brk[32];
  std::snprintf(brk, sizeof brk, "break *0x%x", marks.end[0]);
  g.run(brk);
  EXPECT_NE(g.run("continue").find("BOARD_DEMO_CYCLE_END"), std::string::npos);
  g.run("delete");
  EXPECT_NE(g.run("continue").find("exited normally"), std::string::npos);
  EXPECT_EQ(g.quit(), 0);
  EXPECT_EQ(server->wait(), 0) << server->err();
  EXPECT_NE(server->out().find("2 demo cycles complete"), std::string::npos) << server->out();
  EXPECT_TRUE(sameFile(dir_ / "debugged" / "link.csv", dir_ / "plain" / "link.csv"));
}

// Interrupts of a program that spins without end (nothing for the busy-wait
// skipping to find): each stops it at once, at a time the cycle model gives
// exactly for the loop count in r0.
TEST_F(GdbClientTest, InterruptStopsASpinningProgramAtItsExactTime) {
  const emutest::Snippet s{{
                               0x2000,  // 00 movs r0, #0     1 cycle
                               0x3001,  // 02 adds r0, #1     1 cycle
                               0xE7FD,  // 04 b 02            3 cycles
                           },
                           {}};
  const std::vector<std::uint8_t> elf = emutest::snippetElf(s);
  const fs::path elf_path = dir_ / "spin.elf";
  std::ofstream(elf_path, std::ios::binary).write(reinterpret_cast<const char*>(elf.data()),
                                                   static_cast<std::streamsize>(elf.size()));
  int port = 0;
  auto server = startServer({"--image", elf_path.string(), "--time-ms", "20000", "--idle-limit-ms", "0", "--no-gif",
                             "--no-html", "--out", (dir_ / "out").string()},
                            &port);
  ASSERT_GT(port, 0);
  Gdb g("", port);
  std::uint64_t last = 0;
  for (int round = 0; round < 3; ++round) {
    const std::string resumed = g.run("continue &");
    const std::string stopped = g.run("interrupt");
    // The stop may come before or after the command's own end.
    if ((resumed + stopped).find("SIGINT") == std::string::npos) {
      ASSERT_TRUE(g.expect("SIGINT")) << "round " << round;
    }
    const std::uint32_t pc = static_cast<std::uint32_t>(number(g.run("p/x $pc"), R"(= (0x[0-9a-f]+))"));
    const std::uint64_t r0 = number(g.run("p/x $r0"), R"(= (0x[0-9a-f]+))");
    const std::uint64_t cycles = number(g.run("monitor time"), R"(, ([0-9]+) cycles)");
    // At the adds: 1 + 4 per pass done; at the branch: the adds of this pass too.
    if (pc == emutest::kCodeAddr + 2) {
      EXPECT_EQ(cycles, 1 + 4 * r0) << "round " << round;
    } else {
      EXPECT_EQ(pc, emutest::kCodeAddr + 4) << "round " << round;
      EXPECT_EQ(cycles, 4 * r0 - 2) << "round " << round;
    }
    EXPECT_GT(cycles, last);
    last = cycles;
  }
  g.run("kill");
  g.quit();
  EXPECT_EQ(server->wait(), 0) << server->err();
}

// textdemo: a driver function of the other image.
TEST_F(GdbClientTest, BreakInTheTextDriver) {
  needImages();
  int port = 0;
  auto server = startServer({"--image", kTextElf, "--time-ms", "300", "--no-gif", "--no-vcd", "--out",
                             (dir_ / "out").string()},
                            &port);
  Gdb g(kTextElf, port);
  g.run("break TFT_FillScreen");
  const std::string hit = g.run("continue");
  EXPECT_NE(hit.find("TFT_FillScreen"), std::string::npos) << hit;
  EXPECT_NE(g.run("bt").find("main"), std::string::npos);
  g.run("kill");
  EXPECT_EQ(g.quit(), 0);
  EXPECT_EQ(server->wait(), 0) << server->err();
  EXPECT_NE(server->out().find("ended by the debugger"), std::string::npos) << server->out();
}

// A store that changes D/C under a byte still shifting: the client lands on
// that store with the fault's message; going on ends the run with the fault.
TEST_F(GdbClientTest, FramingFaultStopsAtTheStore) {
  const emutest::Snippet s{{
                               0x4804,  // 00 ldr r0, =SPIM base
                               0x4C05,  // 02 ldr r4, =GPIO port 3
                               0x2106,  // 04 movs r1, #6
                               0x60A1,  // 06 str r1, [r4, #8]   D/C driven (low)
                               0x2101,  // 08 movs r1, #1
                               0x6081,  // 0a str r1, [r0, #8]   enable
                               0x60C1,  // 0c str r1, [r0, #12]  divide by 2
                               0x6001,  // 0e str r1, [r0]       a byte starts shifting
                               0x6021,  // 10 str r1, [r4]       D/C high under it
                               0x2207,  // 12 movs r2, #7        (never runs)
                           },
                           {psoc4::kSpimBase, psoc4::gpioPort(3)}};
  const std::vector<std::uint8_t> elf = emutest::snippetElf(s);
  const fs::path elf_path = dir_ / "framing.elf";
  std::ofstream(elf_path, std::ios::binary).write(reinterpret_cast<const char*>(elf.data()),
                                                   static_cast<std::streamsize>(elf.size()));
  int port = 0;
  auto server = startServer({"--image", elf_path.string(), "--time-ms", "1", "--no-gif", "--no-vcd", "--out",
                             (dir_ / "out").string()},
                            &port);
  Gdb g("", port);
  const std::string stop = g.run("continue");
  EXPECT_NE(stop.find("SIGSEGV"), std::string::npos) << stop;
  EXPECT_NE(stop.find("boardsim: fault: framing fault: D/C changed"), std::string::npos) << stop;
  EXPECT_EQ(number(g.run("p/x $pc"), R"(= (0x[0-9a-f]+))"), emutest::kCodeAddr + 0x10);
  EXPECT_EQ(number(g.run("p/x $r2"), R"(= (0x[0-9a-f]+))"), 0u) << "an instruction after the store ran";
  EXPECT_NE(g.run("x/i $pc").find("str\tr1, [r4, #0]"), std::string::npos);
  const std::string end = g.run("continue");
  EXPECT_NE(end.find("terminated with signal SIGSEGV"), std::string::npos) << end;
  g.quit();
  EXPECT_EQ(server->wait(), 1);
  EXPECT_NE(server->err().find("framing fault"), std::string::npos);
}

// On the interpreter, a fault the firmware's own HardFault handler takes:
// gdb stops at the handler's first instruction with the fault's signal,
// `bt` unwinds through the exception frame to the faulting instruction,
// `monitor exceptions` tells the state; the run then goes on.
TEST_F(GdbClientTest, AFaultTakenByTheFirmwaresHandlerStopsAtItsEntry) {
  using emutest::ThumbAsm;
  ThumbAsm a;
  const ThumbAsm::Label hard = a.label(), udf = a.label(), done = a.label();
  a.ldrLit(0, psoc4::kSramBase);     // ldr r0, =0x20000000
  a.vector(armv6m::kExcHardFault, hard);
  a.ldrLit(0, psoc4::kCpussConfig);  // ldr r0, =CPUSS_CONFIG
  a.movs(1, 1);                      // movs r1, #1
  a.str(1, 0, 0);                    // str r1, [r0]: VECS_IN_RAM
  a.bind(udf);
  a.udf(7);                          // udf #7
  a.nop();
  a.bind(hard);
  a.movs(5, 0x55);                   // movs r5, #0x55
  a.bind(done);
  a.adds(5, 1);                      // adds r5, #1
  a.b(done);                         // b done: runs until the time limit
  const emutest::Snippet s = a.finish();
  const std::vector<std::uint8_t> elf = emutest::snippetElf(s);
  const fs::path elf_path = dir_ / "hardfault.elf";
  std::ofstream(elf_path, std::ios::binary).write(reinterpret_cast<const char*>(elf.data()),
                                                   static_cast<std::streamsize>(elf.size()));
  int port = 0;
  auto server = startServer({"--image", elf_path.string(), "--engine", "interp", "--time-ms", "1", "--idle-limit-ms",
                             "0", "--no-gif", "--no-vcd", "--out", (dir_ / "out").string()},
                            &port);
  Gdb g("", port);
  const std::string stop = g.run("continue");
  EXPECT_NE(stop.find("SIGILL"), std::string::npos) << stop;
  EXPECT_NE(stop.find("taken by the firmware's HardFault handler"), std::string::npos) << stop;
  EXPECT_EQ(number(g.run("p/x $pc"), R"(= (0x[0-9a-f]+))"), a.address(hard));
  EXPECT_EQ(number(g.run("p/x $lr"), R"(= (0x[0-9a-f]+))"), 0xFFFF'FFF9u);
  EXPECT_EQ(number(g.run("p/x $xpsr & 0x3f"), R"(= (0x[0-9a-f]+))"), 3u) << "IPSR";
  // The frame the core stacked: the faulting instruction's address.
  EXPECT_EQ(number(g.run("p/x *(unsigned *)($sp + 24)"), R"(= (0x[0-9a-f]+))"), a.address(udf));
  const std::string state = g.run("monitor exceptions");
  EXPECT_NE(state.find("Handler mode, IPSR 3 (HardFault)"), std::string::npos) << state;
  EXPECT_NE(state.find("active: HardFault"), std::string::npos) << state;
  const std::string end = g.run("continue");
  EXPECT_EQ(end.find("SIGILL"), std::string::npos) << "one stop for the fault: " << end;
  g.quit();
  EXPECT_EQ(server->wait(), 0) << server->err();
}

// `bt` in an interrupt handler unwinds through the exception frame into the
// code the tick interrupted (tests/firmware/tick_clock.cpp on the interpreter).
TEST_F(GdbClientTest, BacktraceInAnInterruptHandlerReachesTheInterruptedCode) {
  const fs::path elf = fs::path(DB_SOURCE_DIR) / "build/firmware/tests/firmware/tick_clock.elf";
  if (!fs::exists(elf)) GTEST_SKIP() << "tick_clock.elf is not built";
  int port = 0;
  auto server = startServer({"--image", elf.string(), "--engine", "interp", "--time-ms", "400", "--no-gif", "--no-vcd",
                             "--out", (dir_ / "out").string()},
                            &port);
  Gdb g(elf.string(), port);
  g.run("break SysTick_Handler");
  const std::string stop = g.run("continue");
  EXPECT_NE(stop.find("SysTick_Handler"), std::string::npos) << stop;
  const std::string bt = g.run("bt");
  EXPECT_NE(bt.find("<signal handler called>"), std::string::npos) << bt;
  EXPECT_NE(bt.find("#2"), std::string::npos) << "a frame under the exception frame:\n" << bt;
  EXPECT_NE(g.run("monitor exceptions").find("IPSR 15 (SysTick)"), std::string::npos);
  g.run("delete");
  g.run("continue");
  g.quit();
  EXPECT_EQ(server->wait(), 0) << server->err();
}

// The screenshot count does not end a session either: a clock's session
// outlives the default 200 screenshots (one a second here) and goes on
// until the client ends it; --max-shots given still ends it at its count.
TEST_F(GdbClientTest, TheScreenshotLimitEndsASessionOnlyWhenGiven) {
  const fs::path elf = fs::path(DB_SOURCE_DIR) / "build/firmware/tests/firmware/tick_clock.elf";
  if (!fs::exists(elf)) GTEST_SKIP() << "tick_clock.elf is not built";
  {
    int port = 0;
    const fs::path out = dir_ / "many-shots";
    auto server = startServer({"--image", elf.string(), "--no-gif", "--no-vcd", "--no-html", "--out", out.string()},
                              &port);
    ASSERT_GT(port, 0);
    Gdb g(elf.string(), port);
    g.run("break ILI9341_putS if seconds == 205");
    const std::string stop = g.run("continue");
    EXPECT_NE(stop.find("ILI9341_putS"), std::string::npos) << stop;
    EXPECT_GT(monitorNs(g), 204'000'000'000ull) << "past the 200th screenshot";
    g.run("detach");
    g.quit();
    EXPECT_EQ(server->wait(), 0) << server->err();
    EXPECT_TRUE(fs::exists(out / "shot-201.png")) << "the screenshots go on in a session";
  }
  {
    int port = 0;
    const fs::path out = dir_ / "three-shots";
    auto server = startServer({"--image", elf.string(), "--no-gif", "--no-vcd", "--no-html", "--max-shots", "3",
                               "--out", out.string()},
                              &port);
    ASSERT_GT(port, 0);
    Gdb g(elf.string(), port);
    g.run("continue");
    g.quit();
    server->wait();
    EXPECT_NE(server->out().find("the screenshot limit of 3 was reached"), std::string::npos)
        << server->out() << server->err();
  }
}

// ---- A client that does not follow the protocol ---------------------------------------

class RawClient {
 public:
  explicit RawClient(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~RawClient() { close(); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool ok() const { return ok_; }
  void send(const std::string& s) { ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL); }
  // Reads until `want` bytes arrived (or the guard runs out).
  std::string read(std::size_t want) {
    std::string got;
    while (got.size() < want) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, gdbtest::kHangGuardMs) <= 0) break;
      char buf[8192];
      const ssize_t n = recv(fd_, buf, std::min(sizeof buf, want - got.size()), 0);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

// A function's address and size from the image's symbol table (nm of the
// cross toolchain, beside its objdump), by its demangled name.
std::optional<std::pair<std::uint32_t, std::uint32_t>> functionRange(const std::string& elf, const std::string& name) {
  std::string nm = DB_ARM_OBJDUMP;
  const std::size_t at = nm.rfind("objdump");
  if (at == std::string::npos) return std::nullopt;
  nm.replace(at, 7, "nm");
  FILE* raw = popen((nm + " -C -S " + elf + " 2>/dev/null").c_str(), "r");
  char line[512];
  std::optional<std::pair<std::uint32_t, std::uint32_t>> found;
  while (raw != nullptr && std::fgets(line, sizeof line, raw) != nullptr) {
    unsigned long addr = 0, size = 0;
    char kind = 0;
    char sym[400] = {};
    if (std::sscanf(line, "%lx %lx %c %399[^\n]", &addr, &size, &kind, sym) == 4 &&
        std::string(sym).rfind(name + "(", 0) == 0) {
      found = std::make_pair(static_cast<std::uint32_t>(addr), static_cast<std::uint32_t>(size));
    }
  }
  if (raw != nullptr) pclose(raw);
  return found;
}

// The remote protocol packet by packet: each request, its '+', its reply.
class Packets {
 public:
  explicit Packets(int port) : c_(port) {}
  bool ok() const { return c_.ok(); }
  // The reply's payload; console output ("O...") before it is kept apart.
  std::string ask(const std::string& payload) {
    c_.send(sim::gdb::framePacket(payload));
    ++sent_;
    if (c_.read(1) != "+") return "<no ack>";
    for (;;) {
      std::string p = readPacket();
      c_.send("+");
      if (p.size() > 1 && p[0] == 'O' && p != "OK") {
        console_.push_back(p);
        continue;
      }
      ++replies_;
      return p;
    }
  }
  std::uint32_t reg(unsigned n) {
    char q[8];
    std::snprintf(q, sizeof q, "p%x", n);
    const std::string h = ask(q);
    std::uint32_t v = 0;
    for (int i = 3; i >= 0 && h.size() >= 8; --i) v = v << 8 | static_cast<std::uint32_t>(std::stoul(h.substr(2 * i, 2), nullptr, 16));
    return v;
  }
  // Emulated time from `monitor time`.
  std::uint64_t timeNs() {
    console_.clear();
    ask("qRcmd," + sim::gdb::hexText("time"));
    std::string text;
    for (const std::string& o : console_) {
      for (std::size_t i = 1; i + 1 < o.size(); i += 2) text += static_cast<char>(std::stoul(o.substr(i, 2), nullptr, 16));
    }
    return number(text, "time ([0-9]+) ns");
  }
  unsigned replies() const { return replies_; }
  unsigned sent() const { return sent_; }

 private:
  std::string readPacket() {
    std::string got;
    while (got.empty() || got.back() != '#') {
      const std::string b = c_.read(1);
      if (b.empty()) return got;
      if (got.empty() && b != "$") continue;
      got += b;
    }
    c_.read(2);  // checksum
    return got.substr(1, got.size() - 2);
  }
  RawClient c_;
  std::vector<std::string> console_;  // "O<hex>" packets of the last request
  unsigned replies_ = 0, sent_ = 0;
};

std::string hexAddr(std::uint32_t a) {
  char b[16];
  std::snprintf(b, sizeof b, "%x", a);
  return b;
}

// vCont;r is answered by the emulator: over a whole function of the release
// image (a pixel loop of 300 pixels), one request and one stop reply, on the
// same cycle as a breakpoint at the return address gives; a range that
// straight-line code leaves inside a block stops at the instruction after it.
TEST_F(GdbClientTest, RangeStepIsAnsweredWithoutARoundTripPerInstruction) {
  needImages();
  if (std::string(DB_ARM_OBJDUMP).empty()) GTEST_SKIP() << "arm-none-eabi-objdump not found";
  const auto fn = functionRange(kGfxElf, "pixelRun");
  ASSERT_TRUE(fn) << "no pixelRun in the image's symbols";
  // Named values, not a structured binding: the lambdas below take start,
  // which clang before 16 refuses to capture from a binding.
  const std::uint32_t start = fn->first;
  const std::uint32_t end = start + fn->second;
  const std::vector<std::string> args{"--image", kGfxElf, "--time-ms", "1000", "--no-gif", "--no-vcd", "--no-html"};
  auto toEntry = [&](Packets& p) {
    EXPECT_EQ(p.ask("Z1," + hexAddr(start) + ",2"), "OK");
    EXPECT_EQ(p.ask("vCont;c"), "T05hwbreak:;");
    EXPECT_EQ(p.ask("z1," + hexAddr(start) + ",2"), "OK");
    EXPECT_EQ(p.reg(15), start);
  };

  std::uint64_t ranged_ns = 0, returned_to = 0, first_ns = 0;
  {
    int port = 0;
    std::vector<std::string> a = args;
    a.insert(a.end(), {"--out", (dir_ / "ranged").string()});
    auto server = startServer(a, &port);
    Packets p(port);
    ASSERT_TRUE(p.ok());
    toEntry(p);
    returned_to = p.reg(14) & ~1u;
    first_ns = p.timeNs();
    const unsigned replies = p.replies();
    EXPECT_EQ(p.ask("vCont;r" + hexAddr(start) + "," + hexAddr(end) + ":1"), "T05");
    EXPECT_EQ(p.replies(), replies + 1) << "one stop reply for the whole range";
    EXPECT_EQ(p.reg(15), returned_to) << "stopped where the function returned to, outside the range";
    ranged_ns = p.timeNs();
    EXPECT_GT(ranged_ns, first_ns + 300 * 2 * 8 * 20) << "the 300 pixels went out on the wire meanwhile";
    p.ask("k");
    server->wait();
  }
  {
    int port = 0;
    std::vector<std::string> a = args;
    a.insert(a.end(), {"--out", (dir_ / "breakpoint").string()});
    auto server = startServer(a, &port);
    Packets p(port);
    ASSERT_TRUE(p.ok());
    toEntry(p);
    EXPECT_EQ(p.timeNs(), first_ns);
    EXPECT_EQ(p.ask("Z1," + hexAddr(static_cast<std::uint32_t>(returned_to)) + ",2"), "OK");
    EXPECT_EQ(p.ask("vCont;c"), "T05hwbreak:;");
    EXPECT_EQ(p.timeNs(), ranged_ns) << "the range step ended on the breakpoint's cycle";

    // A range of the first instruction only: its straight-line code runs out
    // of the range inside the block, and the CPU stops at the next instruction.
    EXPECT_EQ(p.ask("z1," + hexAddr(static_cast<std::uint32_t>(returned_to)) + ",2"), "OK");
    toEntry(p);
    const auto insns = disassembly(kGfxElf);
    ASSERT_TRUE(insns.count(start));
    const std::uint32_t next = start + insns.at(start).size;
    EXPECT_EQ(p.ask("vCont;r" + hexAddr(start) + "," + hexAddr(next) + ":1"), "T05");
    EXPECT_EQ(p.reg(15), next);
    // A range the PC is not in: one step.
    const std::uint32_t after = next + insns.at(next).size;
    EXPECT_EQ(p.ask("vCont;r" + hexAddr(start) + "," + hexAddr(next) + ":1"), "T05");
    EXPECT_EQ(p.reg(15), after);
    p.ask("k");
    server->wait();
  }
}

TEST_F(GdbClientTest, BadPacketsGetTheDocumentedReplies) {
  using sim::gdb::framePacket;
  needImages();
  int port = 0;
  auto server = startServer({"--image", kGfxElf, "--time-ms", "1", "--no-gif", "--no-vcd", "--out",
                             (dir_ / "out").string()},
                            &port);
  struct Case {
    const char* name;
    std::string sent;
    std::string reply;
  };
  const std::vector<Case> cases{
      {"wrong checksum", "$g#00", "-"},
      {"checksum not hex", "$g#zz", "-"},
      {"unknown command", framePacket("qFrobnicate"), "+" + framePacket("")},
      {"unknown vCont action", framePacket("vCont;x"), "+" + framePacket("E01")},
      {"memory without length", framePacket("m20000000"), "+" + framePacket("E01")},
      {"memory nothing answers", framePacket("m10000000,4"), "+" + framePacket("E02")},
      {"write to flash", framePacket("M00001000,2:0000"), "+" + framePacket("E03")},
      {"register beyond xPSR", framePacket("p20"), "+" + framePacket("E01")},
      {"unknown breakpoint type", framePacket("Z9,1000,2"), "+" + framePacket("")},
      {"over-long packet", framePacket("m" + std::string(sim::gdb::kMaxPacket + 100, '0')), "+" + framePacket("E01")},
      {"truncated, then a good one", "$m200" + framePacket("?"), "+" + framePacket("T05")},
      {"line noise, then a good one", "hello" + framePacket("qC"), "+" + framePacket("QC1")},
      {"unknown monitor command", framePacket("qRcmd," + sim::gdb::hexText("frob")), ""},
  };
  {
    RawClient c(port);
    ASSERT_TRUE(c.ok());
    for (const Case& k : cases) {
      c.send(k.sent);
      if (k.reply.empty()) {
        // The reason as console output, then the end of the reply.
        const std::string got = c.read(1);
        EXPECT_EQ(got, "+") << k.name;
        std::string rest;
        while (rest.find("$OK#") == std::string::npos) {
          const std::string more = c.read(1);
          if (more.empty()) break;
          rest += more;
        }
        c.read(2);
        EXPECT_NE(rest.find("$O"), std::string::npos) << k.name;
        continue;
      }
      EXPECT_EQ(c.read(k.reply.size()), k.reply) << k.name;
    }
    // A disconnect in the middle of a packet: the run goes on to its end.
    c.send("$m2000");
  }
  EXPECT_EQ(server->wait(), 0) << server->err();
  EXPECT_NE(server->out().find("time limit reached"), std::string::npos) << server->out();
}

}  // namespace
