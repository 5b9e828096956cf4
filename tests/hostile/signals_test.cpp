// Ctrl-C and SIGTERM in every mode of boardsim: a plain run, one writing a
// waveform, the live view, the debugger waiting for its client or holding
// the CPU for one, both together, and a scenario. Each ends with 128 + the
// signal, a report that says "interrupted", and no temporary file left.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/gdb/process.h"

namespace {

namespace fs = std::filesystem;
using gdbtest::Child;

constexpr int kGuardMs = 60'000;  // only against a hang
const std::string kGfxElf = std::string(DB_SOURCE_DIR) + "/build/firmware/gfxdemo/gfxdemo.elf";

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int freePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A port the kernel chose, free when the socket closes again.
  EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << std::strerror(errno);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

int connectTo(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

enum class Ready {
  Temporaries,  // the run's temporary files exist: it is under way
  LiveView,     // stdout names the live view
  GdbListening, // stderr names the GDB server's port
  GdbHolding,   // ... and a client has the CPU halted
  Scenario,     // stdout has the scenario's first line
};

struct SignalCase {
  const char* name;
  std::vector<std::string> args;  // OUT: the output folder, PORT: a free port, SCN: a scenario
  Ready ready;
  int signal;
};

class SignalTest : public ::testing::TestWithParam<SignalCase> {
 protected:
  void SetUp() override {
    if (!fs::exists(kGfxElf)) GTEST_SKIP() << kGfxElf << " is not built (./scripts/build-firmware.sh)";
    dir_ = fs::temp_directory_path() / ("signals_" + std::to_string(::getpid()) + "_" + GetParam().name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Waits for a pause the run takes long to reach.
    std::ofstream(dir_ / "long.yaml") << "image: " << kGfxElf << "\ntime-limit-ms: 600000\nsteps:\n"
                                      << "  - wait: {pause: 400}\n  - expect-no-fault\n";
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  bool temporariesExist() const {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir_ / "out", ec)) {
      if (e.path().extension() == ".tmp") return true;
    }
    return false;
  }
  fs::path dir_;
};

TEST_P(SignalTest, EndsTheRunWithItsReportAndNoTemporaries) {
  const SignalCase& k = GetParam();
  const int port = freePort();
  std::vector<std::string> argv{DB_BOARDSIM};
  for (std::string a : k.args) {
    if (a == "OUT") a = (dir_ / "out").string();
    if (a == "PORT") a = std::to_string(port);
    if (a == "SCN") a = (dir_ / "long.yaml").string();
    argv.push_back(a);
  }
  Child run(argv, true);
  ASSERT_TRUE(run.started());
  int client = -1;
  switch (k.ready) {
    case Ready::Temporaries: {
      // Polled: the run says nothing until it ends.
      for (int i = 0; i < kGuardMs / 10 && !temporariesExist(); ++i) usleep(10'000);
      ASSERT_TRUE(temporariesExist()) << run.err();
      break;
    }
    case Ready::LiveView: ASSERT_TRUE(run.expect("live view at", 0, false, kGuardMs)) << run.err(); break;
    case Ready::GdbListening:
    case Ready::GdbHolding: {
      const auto at = run.expect("listening on 127.0.0.1:", 0, true, kGuardMs);
      ASSERT_TRUE(at) << run.err();
      ASSERT_TRUE(run.expect(",", *at, true, kGuardMs));
      if (k.ready == Ready::GdbListening) break;
      client = connectTo(std::atoi(run.err().c_str() + *at));
      ASSERT_GE(client, 0);
      const std::string ask = "$?#3f";
      ASSERT_EQ(::send(client, ask.data(), ask.size(), MSG_NOSIGNAL), 5);
      char reply[16];
      ASSERT_GT(::recv(client, reply, sizeof reply, 0), 0) << "the client holds the CPU";
      break;
    }
    case Ready::Scenario: ASSERT_TRUE(run.expect("steps on", 0, false, kGuardMs)) << run.err(); break;
  }
  ASSERT_EQ(::kill(run.pid(), k.signal), 0);
  const int status = run.wait(kGuardMs);
  if (client >= 0) ::close(client);
  const std::string name = k.signal == SIGINT ? "SIGINT" : "SIGTERM";
  EXPECT_EQ(status, 128 + k.signal) << run.err();
  EXPECT_NE(run.err().find("interrupted by " + name), std::string::npos) << run.err();
  EXPECT_FALSE(temporariesExist());
  if (k.ready != Ready::Scenario) {
    const std::string report = slurp(dir_ / "out" / "report.json");
    EXPECT_NE(report.find("\"stop\": \"interrupted by " + name + "\""), std::string::npos) << report.substr(0, 400);
    EXPECT_TRUE(fs::exists(dir_ / "out" / "link.csv"));
  } else {
    EXPECT_NE(run.out().find("interrupted by " + name), std::string::npos) << run.out();
  }
}

const SignalCase kSignals[] = {
    {"PlainRunCtrlC", {"--image", kGfxElf, "--out", "OUT", "--cycles", "100"}, Ready::Temporaries, SIGINT},
    {"PlainRunTerm", {"--image", kGfxElf, "--out", "OUT", "--cycles", "100"}, Ready::Temporaries, SIGTERM},
    {"WaveformCtrlC", {"--image", kGfxElf, "--out", "OUT", "--cycles", "100", "--vcd"}, Ready::Temporaries, SIGINT},
    {"LiveViewCtrlC", {"--image", kGfxElf, "--out", "OUT", "--serve", "PORT", "--speed", "1"}, Ready::LiveView, SIGINT},
    {"LiveViewTerm", {"--image", kGfxElf, "--out", "OUT", "--serve", "PORT", "--speed", "1"}, Ready::LiveView, SIGTERM},
    {"GdbWaitingCtrlC", {"--image", kGfxElf, "--out", "OUT", "--gdb", "0"}, Ready::GdbListening, SIGINT},
    {"GdbWaitingTerm", {"--image", kGfxElf, "--out", "OUT", "--gdb", "0"}, Ready::GdbListening, SIGTERM},
    {"GdbHoldingCtrlC", {"--image", kGfxElf, "--out", "OUT", "--gdb", "0"}, Ready::GdbHolding, SIGINT},
    {"LiveViewAndGdbWaitingCtrlC", {"--image", kGfxElf, "--out", "OUT", "--serve", "PORT", "--gdb", "0"},
     Ready::GdbListening, SIGINT},
    {"LiveViewAndGdbHoldingTerm", {"--image", kGfxElf, "--out", "OUT", "--serve", "PORT", "--gdb", "0"},
     Ready::GdbHolding, SIGTERM},
    {"ScenarioCtrlC", {"--scenario", "SCN", "--out", "OUT"}, Ready::Scenario, SIGINT},
    {"ScenarioTerm", {"--scenario", "SCN", "--out", "OUT"}, Ready::Scenario, SIGTERM},
};
INSTANTIATE_TEST_SUITE_P(Modes, SignalTest, ::testing::ValuesIn(kSignals),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
