// The event pipe: every reader gets the whole stream in order, however small
// the chunks and however far a reader is allowed to lag; sync() and close()
// leave the readers' state complete for the emulation thread to look at.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "sim/link/event_pipe.h"

namespace {

using sim::LinkEvent;

// A reader that keeps the times it saw, optionally slowly.
class Keeper final : public sim::LinkSink {
 public:
  explicit Keeper(bool slow = false) : slow_(slow) {}
  void onEvent(const LinkEvent& e) override {
    if (slow_ && times.size() % 97 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    times.push_back(e.time);
  }
  std::vector<sim::Cycles> times;

 private:
  bool slow_;
};

struct Shape {
  const char* name;
  std::size_t chunk_events, max_chunks, events;
};

class EventPipeTest : public ::testing::TestWithParam<Shape> {};

TEST_P(EventPipeTest, EveryReaderGetsTheWholeStreamInOrder) {
  const Shape& s = GetParam();
  Keeper fast, slow(true);
  std::vector<sim::Cycles> want;
  {
    sim::EventPipe pipe(s.chunk_events, s.max_chunks);
    pipe.addReader(&fast);
    pipe.addReader(&slow);
    for (std::size_t i = 0; i < s.events; ++i) {
      pipe.onEvent(LinkEvent::makeByte(3 * i + 1, static_cast<std::uint8_t>(i), true, false, 0));
      want.push_back(3 * i + 1);
    }
    pipe.close();
    pipe.onEvent(LinkEvent::makeByte(1, 0, true, false, 0));  // after close: dropped
  }
  EXPECT_EQ(fast.times, want);
  EXPECT_EQ(slow.times, want);
}

const Shape kShapes[] = {
    {"OneEventChunksOneInFlight", 1, 1, 500},
    {"PartialLastChunk", 64, 2, 1000},
    {"Defaults", 8192, 32, 20000},
    {"NoEvents", 16, 4, 0},
};

INSTANTIATE_TEST_SUITE_P(Shapes, EventPipeTest, ::testing::ValuesIn(kShapes),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(EventPipe, SyncLeavesEveryEventSoFarDelivered) {
  Keeper k(true);
  sim::EventPipe pipe(1000, 4);
  pipe.addReader(&k);
  for (int round = 1; round <= 3; ++round) {
    for (int i = 0; i < 777; ++i) pipe.onEvent(LinkEvent::makeLine(static_cast<sim::Cycles>(i), sim::Line::LED, true));
    pipe.sync();
    EXPECT_EQ(k.times.size(), static_cast<std::size_t>(777 * round));  // partial chunk included
  }
}

}  // namespace
