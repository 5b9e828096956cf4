// The run's stop on the demo's pauses: a demo cycle draws, then waits with
// the link quiet; the run ends at the first link activity after a number of
// such pauses. The board asks this rule before every piece of link activity
// (a byte written to the SPI master, or a D/C, CS, RES or LED change by the
// firmware); once it says stop, that activity is dropped and the board takes
// no more writes, so the outputs end exactly at the pause.
#ifndef SIM_CPU_LINK_STOP_H
#define SIM_CPU_LINK_STOP_H

#include <cstdint>

#include "sim/board/board_model.h"

namespace sim::emu {

struct LinkStopRule {
  // The run stops at the first link activity after this many idle periods
  // of at least min_idle. 0: no such stop.
  std::uint32_t after_idle_periods = 0;
  Cycles min_idle = 0;
};

class LinkIdleStop final : public LinkActivityGate {
 public:
  explicit LinkIdleStop(LinkStopRule rule) : rule_(rule) {}

  bool allow(Cycles t, bool spi_idle, std::uint64_t bytes_sent, Cycles& quiet_since) override {
    if (stopped_) return false;
    if (rule_.after_idle_periods == 0) return true;
    // A pause counts once bytes have gone and the wire has been quiet long
    // enough; the next pause is measured from here.
    if (spi_idle && bytes_sent > 0 && t >= quiet_since && t - quiet_since >= rule_.min_idle) {
      ++periods_;
      quiet_since = t;
      if (periods_ >= rule_.after_idle_periods) {
        stopped_ = true;
        stop_time_ = t;
        return false;
      }
    }
    return true;
  }
  bool stopped() const override { return stopped_; }

  Cycles stopTime() const { return stop_time_; }
  std::uint32_t idlePeriods() const { return periods_; }

 private:
  LinkStopRule rule_;
  bool stopped_ = false;
  Cycles stop_time_ = 0;
  std::uint32_t periods_ = 0;
};

}  // namespace sim::emu

#endif  // SIM_CPU_LINK_STOP_H
