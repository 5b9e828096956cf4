// The pin-level receiver on hand-built pin sequences: what the panel takes
// from CS, SCK, MOSI and D/C, and the framing and timing faults it reports.
#include <gtest/gtest.h>

#include <optional>
#include <tuple>
#include <string>
#include <vector>

#include "sim/link/spi_pin_receiver.h"
#include "tests/support/link_text.h"

namespace {

using sim::Cycles;
using sim::PinLinkFault;
using sim::SpiPins;

// A pin sequence written the way a scope shows it, fed to a receiver.
class Wire {
 public:
  Wire() : rx_(&rec_) {}

  Wire& at(Cycles t) {
    t_ = t;
    return *this;
  }
  Wire& cs(bool v) { return set([&](SpiPins& p) { p.cs = v; }); }
  Wire& dc(bool v) { return set([&](SpiPins& p) { p.dc = v; }); }
  // One byte in SPI mode 0, MSB first: MOSI changes with the falling edge,
  // the rising edge `low` cycles later, the next falling edge `high` after
  // that; the clock ends low. `edges` rising edges are sent (8: all).
  Wire& mode0(std::uint8_t b, Cycles low, Cycles high, unsigned edges = 8) {
    for (unsigned i = 0; i < edges; ++i) {
      const bool bit = ((b >> (7 - i)) & 1u) != 0;
      set([&](SpiPins& p) {
        p.sck = false;
        p.mosi = bit;
      });
      t_ += low;
      set([&](SpiPins& p) { p.sck = true; });
      t_ += high;
    }
    return set([&](SpiPins& p) { p.sck = false; });
  }
  // Every pin at once, as one port write leaves them.
  Wire& all(SpiPins p) {
    rx_.update(t_, p);
    return *this;
  }
  // The same byte from a master in SPI mode 1: data launched on the rising
  // edge (one port write raises SCK and sets MOSI), sampled on the falling.
  Wire& mode1(std::uint8_t b, Cycles half) {
    for (unsigned i = 0; i < 8; ++i) {
      const bool bit = ((b >> (7 - i)) & 1u) != 0;
      set([&](SpiPins& p) {
        p.sck = true;
        p.mosi = bit;
      });
      t_ += half;
      set([&](SpiPins& p) { p.sck = false; });
      t_ += half;
    }
    return *this;
  }
  Wire& wait(Cycles c) {
    t_ += c;
    return *this;
  }

  std::string bytes() const { return linktext::bytes(rec_.events); }
  // The bytes grouped by the frame number each carries.
  std::vector<std::string> frames() const {
    std::vector<std::string> out;
    std::uint32_t frame = 0;
    for (const sim::LinkEvent& e : linktext::byteEvents(rec_.events)) {
      if (out.empty() || e.frame != frame) out.emplace_back();
      frame = e.frame;
      out.back() += (out.back().empty() ? "" : " ") + linktext::bytes({e});
    }
    return out;
  }
  const std::optional<PinLinkFault>& fault() const { return rx_.fault(); }
  const sim::LinkRecorder& recorder() const { return rec_; }

 private:
  template <typename F>
  Wire& set(F change) {
    SpiPins p = rx_.pins();
    change(p);
    rx_.update(t_, p);
    return *this;
  }

  sim::LinkRecorder rec_;
  sim::SpiPinReceiver rx_;
  Cycles t_ = 0;
};

TEST(SpiPinReceiver, CleanBytesAreTakenAtTheEighthEdgeUnderTheirDcLevel) {
  Wire w;
  // 12 Mbit/s: 2 cycles low, 2 high (83 ns a bit). A command, then two data
  // bytes in one frame, then a frame of its own.
  w.at(10).dc(false).at(12).cs(false).wait(2).mode0(0x2A, 2, 2).wait(2).dc(true).wait(2).mode0(0x00, 2, 2).mode0(0xEF, 2, 2);
  w.wait(2).cs(true).wait(4).cs(false).wait(2).mode0(0x81, 2, 2).wait(2).cs(true);
  ASSERT_FALSE(w.fault()) << w.fault()->message;
  EXPECT_EQ(w.bytes(), "C:2A D:00 D:EF D:81");
  EXPECT_EQ(w.frames(), (std::vector<std::string>{"C:2A D:00 D:EF", "D:81"}));
  // The first byte: CS low at 12, first rising edge at 14 + 2, eighth 28 later.
  const auto first = linktext::byteEvents(w.recorder().events).front();
  EXPECT_EQ(first.time, Cycles{16 + 7 * 4});
  EXPECT_FALSE(first.cs);
}

// A byte's time on the wire is eight bit periods at the mean of the seven
// between its rising edges: 16 cycles at 1 low + 1 high (the master at
// CLOCK_DIV 0), 32 at 2 + 2 (the default), 48 at 3 + 3 (CLOCK_DIV 2); an
// uneven bit-banged byte (5 low, 3 high: 8 a bit) is 64.
TEST(SpiPinReceiver, EachByteCarriesEightOfItsOwnBitPeriods) {
  for (const auto& [low, high, duration] : {std::tuple<Cycles, Cycles, Cycles>{1, 1, 16}, {2, 2, 32}, {3, 3, 48}, {5, 3, 64}}) {
    SCOPED_TRACE(duration);
    Wire w;
    w.at(10).cs(false).wait(4).mode0(0x5A, low, high).wait(4).cs(true);
    const auto bytes = linktext::byteEvents(w.recorder().events);
    ASSERT_EQ(bytes.size(), 1u);
    EXPECT_EQ(bytes[0].duration, duration);
    // The event is the eighth rising edge: seven periods after the first.
    EXPECT_EQ(bytes[0].time, 14 + low + 7 * (low + high));
  }
}

TEST(SpiPinReceiver, ClockWhileDeselectedIsIgnored) {
  Wire w;
  w.at(0).mode0(0xFF, 2, 2).wait(4).cs(false).wait(2).mode0(0x12, 2, 2).wait(2).cs(true).wait(2).mode0(0x34, 2, 2);
  ASSERT_FALSE(w.fault()) << w.fault()->message;
  EXPECT_EQ(w.bytes(), "D:12");
}

struct FaultCase {
  const char* name;
  void (*build)(Wire&);
  PinLinkFault::Kind kind;
  const char* bytes;    // what the panel still took
  const char* message;  // part of the fault's text
};

const FaultCase kFaults[] = {
    {"CsRisesMidByte", [](Wire& w) { w.at(0).cs(false).wait(2).mode0(0x2A, 2, 2, 3).wait(2).cs(true); },
     PinLinkFault::Kind::CsInsideByte, "", "CS rose after 3 of the 8 clock edges"},
    {"DcMovesMidByte",
     [](Wire& w) {
       w.at(0).dc(false).cs(false).wait(2).mode0(0x2A, 2, 2, 4).dc(true);
       w.wait(2).mode0(0xA0, 2, 2, 4);  // the byte's last four bits: 1010
     },
     PinLinkFault::Kind::DcInsideByte, "D:2A", "D/C changed to high after 4 of the 8 clock edges"},
    {"DcMovesWithTheEighthEdge",
     [](Wire& w) {
       w.at(0).dc(false).cs(false).wait(2).mode0(0x2A, 2, 2, 7);
       // The last bit (0) set up with the falling edge, then D/C high in the
       // write that raises SCK: the byte counts under the level it was
       // started with, and the change is reported.
       w.all(SpiPins{.cs = false, .sck = false, .mosi = false, .dc = false}).wait(2);
       w.all(SpiPins{.cs = false, .sck = true, .mosi = false, .dc = true});
     },
     PinLinkFault::Kind::DcInsideByte, "C:2A", "after 7 of the 8 clock edges"},
    // The data sheet's serial write timing: SCK high and low at least 40 ns,
    // MOSI set up and held 30 ns around the rising edge. One CPU cycle is
    // 20.8 ns (too short for each), two are 41.7 ns (enough).
    {"ClockHighOneCycle",
     // MOSI never changes (0xFF), so only the high time is short.
     [](Wire& w) { w.at(0).cs(false).wait(2).mode0(0xFF, 2, 1).wait(1).cs(true); }, PinLinkFault::Kind::ClockTooFast,
     "D:FF", "SCK high for 20 ns (1 cycles), below the panel's 40 ns"},
    {"ClockLowOneCycle", [](Wire& w) { w.at(0).cs(false).wait(2).mode0(0x00, 1, 3).wait(1).cs(true); },
     PinLinkFault::Kind::ClockTooFast, "D:00", "SCK low for 20 ns (1 cycles), below the panel's 40 ns"},
    {"DataSetUpOneCycleBeforeTheEdge",
     [](Wire& w) {
       w.at(0).cs(false).wait(3);
       w.all(SpiPins{.cs = false, .sck = false, .mosi = false, .dc = true}).wait(2);
       w.all(SpiPins{.cs = false, .sck = false, .mosi = true, .dc = true}).wait(1);  // 1 cycle of setup
       w.all(SpiPins{.cs = false, .sck = true, .mosi = true, .dc = true}).wait(3);
       w.mode0(0xFF, 2, 2, 7).wait(2).cs(true);
     },
     PinLinkFault::Kind::DataTiming, "D:FF", "before a rising SCK edge, inside the panel's 30 ns data setup time"},
    {"DataHeldOneCycleAfterTheEdge",
     [](Wire& w) {
       w.at(0).cs(false).wait(3);
       w.all(SpiPins{.cs = false, .sck = false, .mosi = true, .dc = true}).wait(3);
       w.all(SpiPins{.cs = false, .sck = true, .mosi = true, .dc = true}).wait(1);
       w.all(SpiPins{.cs = false, .sck = true, .mosi = false, .dc = true}).wait(2);  // 1 cycle of hold
       w.mode0(0x00, 2, 2, 7).wait(2).cs(true);
     },
     PinLinkFault::Kind::DataTiming, "D:80", "after a rising SCK edge, inside the panel's 30 ns data hold time"},
    {"Mode1TimingIsSampledWrongAndReported",
     [](Wire& w) { w.at(0).cs(false).wait(2).mode1(0xA5, 2).wait(2).cs(true); }, PinLinkFault::Kind::DataTiming,
     // Each rising edge takes the bit before the one launched with it: the
     // byte arrives shifted right by one, behind MOSI's idle low.
     "D:52", "MOSI changed together with a rising SCK edge"},
};

class SpiPinReceiverFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(SpiPinReceiverFaults, AreReportedWithWhatThePanelTook) {
  Wire w;
  GetParam().build(w);
  ASSERT_TRUE(w.fault()) << "no fault reported; bytes " << w.bytes();
  EXPECT_EQ(w.fault()->kind, GetParam().kind);
  EXPECT_NE(w.fault()->message.find(GetParam().message), std::string::npos) << w.fault()->message;
  EXPECT_EQ(w.bytes(), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, SpiPinReceiverFaults, ::testing::ValuesIn(kFaults),
                         [](const auto& p) { return std::string(p.param.name); });

// Two cycles for every one of the limits is clean: high, low, setup and hold
// 41.7 ns each (the data sheet asks 40, 40, 30, 30).
TEST(SpiPinReceiver, TwoCyclesForEachLimitIsClean) {
  // Mode 0 with 2 cycles low and 2 high: MOSI moves with each falling edge,
  // 2 cycles after the rising edge before it and 2 before the next.
  Wire w;
  w.at(0).cs(false).wait(2).mode0(0x55, 2, 2).wait(2).cs(true);
  ASSERT_FALSE(w.fault()) << w.fault()->message;
  EXPECT_EQ(w.bytes(), "D:55");
}

// A clock period under the 100 ns serial write cycle is a note, not a fault:
// 4 cycles (83 ns, the SPI master's 12 Mbit/s) is noted, 5 (104 ns) is not.
struct PeriodCase {
  const char* name;
  Cycles low, high;
  const char* note;  // "" for none
};
const PeriodCase kPeriods[] = {
    {"FourCyclesIsNoted", 2, 2, "SCK period 83 ns (4 cycles), below the data sheet's serial write cycle of 100 ns"},
    {"FiveCyclesIsNot", 3, 2, ""},
    {"EightCyclesIsNot", 3, 5, ""},
};
class SpiPinReceiverPeriods : public ::testing::TestWithParam<PeriodCase> {};

TEST_P(SpiPinReceiverPeriods, BelowTheWriteCycleIsNotedNotFaulted) {
  sim::LinkRecorder rec;
  sim::SpiPinReceiver rx(&rec);
  Cycles t = 0;
  auto set = [&](bool cs, bool sck, bool mosi) { rx.update(t, SpiPins{.cs = cs, .sck = sck, .mosi = mosi, .dc = true}); };
  set(false, false, false);
  t += 2;
  for (int i = 0; i < 16; ++i) {  // two bytes of 0x00
    set(false, false, false);
    t += GetParam().low;
    set(false, true, false);
    t += GetParam().high;
  }
  set(false, false, false);
  t += 2;
  set(true, false, false);
  ASSERT_FALSE(rx.fault()) << rx.fault()->message;
  EXPECT_EQ(linktext::bytes(rec.events), "D:00 D:00");
  EXPECT_EQ(rx.fastClockNote(), GetParam().note);
  EXPECT_EQ(rx.fastClockPeriods(), *GetParam().note ? 15u : 0u);  // 16 edges, 15 periods
  EXPECT_EQ(rx.shortestPeriod(), GetParam().low + GetParam().high);
}

INSTANTIATE_TEST_SUITE_P(Cases, SpiPinReceiverPeriods, ::testing::ValuesIn(kPeriods),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
