// Ctrl-C and SIGTERM as a request to end the run, not the process: the
// handler only notes the signal; the emulator looks at the note between
// blocks, the debugger's and the live view's waits every 100 ms, so a run
// in any mode ends within a second, writes what it has (its report says
// "interrupted") and leaves no temporary file. A second signal of the kind
// ends the process at once, for a run that does not get there.
#ifndef SIM_COMMON_STOP_SIGNAL_H
#define SIM_COMMON_STOP_SIGNAL_H

#include <csignal>
#include <string>

namespace sim {

inline volatile std::sig_atomic_t g_stop_signal = 0;  // the signal number, 0: none

extern "C" inline void simOnStopSignal(int sig) {
  if (g_stop_signal != 0) {
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    return;
  }
  g_stop_signal = sig;
}

inline bool stopSignalled() { return g_stop_signal != 0; }

// "SIGINT" or "SIGTERM".
inline std::string stopSignalName() {
  return g_stop_signal == SIGINT ? "SIGINT" : g_stop_signal == SIGTERM ? "SIGTERM" : "signal " + std::to_string(g_stop_signal);
}

// The exit status of an interrupted run: 128 + the signal, as a shell
// reports a process the signal ended.
inline int stopSignalExit() { return 128 + static_cast<int>(g_stop_signal); }

// Installs the handlers for its lifetime; the previous ones come back after.
class StopSignals {
 public:
  StopSignals() {
    g_stop_signal = 0;
    old_int_ = std::signal(SIGINT, simOnStopSignal);
    old_term_ = std::signal(SIGTERM, simOnStopSignal);
  }
  ~StopSignals() {
    std::signal(SIGINT, old_int_);
    std::signal(SIGTERM, old_term_);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  void (*old_int_)(int) = nullptr;
  void (*old_term_)(int) = nullptr;
};

}  // namespace sim

#endif  // SIM_COMMON_STOP_SIGNAL_H
