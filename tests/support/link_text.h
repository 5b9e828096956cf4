// Test helpers: link events written the way the data sheet writes them.
//
// "C:2A" is a byte 0x2A taken with D/C low (command), "D:05" a byte taken
// with D/C high (data). A frame is the bytes of one chip-select-low period.
#ifndef TESTS_SUPPORT_LINK_TEXT_H
#define TESTS_SUPPORT_LINK_TEXT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "board/host/host_board.h"
#include "sim/link/link.h"

namespace linktext {

// "C:2A D:00 ..." of every byte event, in order.
std::string bytes(const std::vector<sim::LinkEvent>& events);

// One string per chip-select frame ("C:2A", "D:07 D:FF D:07 D:FF"), in order.
std::vector<std::string> frames(const std::vector<sim::LinkEvent>& events);

// Byte events only.
std::vector<sim::LinkEvent> byteEvents(const std::vector<sim::LinkEvent>& events);

// The delays asked for, in order.
std::vector<std::uint32_t> delays(const std::vector<sim::LinkEvent>& events);

// "C:2A D:00 D:05" repeated n times, joined by blanks ("" for n = 0).
std::string repeat(const std::string& unit, std::size_t n);

// Joins the non-empty parts with one blank.
std::string join(const std::vector<std::string>& parts);

}  // namespace linktext

// Fixture: a fresh host board recording every event, reset before each test.
class RecordingBoardTest : public ::testing::Test {
 protected:
  void SetUp() override { resetBoard(hostboard::Config{}); }
  void TearDown() override { hostboard::reset(hostboard::Config{}, nullptr); }
  void resetBoard(const hostboard::Config& config) {
    recorder_.events.clear();
    hostboard::reset(config, &recorder_);
  }
  const std::vector<sim::LinkEvent>& events() const { return recorder_.events; }
  std::string bytes() const { return linktext::bytes(recorder_.events); }
  std::vector<std::string> frames() const { return linktext::frames(recorder_.events); }
  void clear() { recorder_.events.clear(); }

  sim::LinkRecorder recorder_;
};

#endif  // TESTS_SUPPORT_LINK_TEXT_H
