// The host board's serial console, tick and buttons.
#include <gtest/gtest.h>

#include <string>

#include "board/board.h"
#include "board/host/host_board.h"

namespace {

// The host board is reached through free functions whose state outlasts a test, so each test
// begins with a reset.
class HostIo : public ::testing::Test {
 protected:
  void SetUp() override { hostboard::reset(hostboard::Config{}, nullptr); }
};

TEST_F(HostIo, UartWriteAndPrintKeepEveryByteInOrder) {
  board_uart_start();
  // The length is passed, so the NUL in the middle goes out like any other byte.
  board_uart_write("ab\0c", 4);
  board_uart_print(" t=%u.%02u %s %x\r\n", 12u, 5u, "ok", 0xBEEFu);
  EXPECT_EQ(hostboard::uartOutput(), std::string("ab\0c t=12.05 ok beef\r\n", 22));
}

TEST_F(HostIo, UartReadHandsOutTheInputThenMinusOne) {
  EXPECT_EQ(board_uart_read(), -1);
  hostboard::uartInput("x\xFF");
  EXPECT_EQ(board_uart_read(), 'x');
  // A byte of 0xFF has to come back as 255. Sign-extended it would be -1, the answer for no input.
  EXPECT_EQ(board_uart_read(), 0xFF);
  EXPECT_EQ(board_uart_read(), -1);
}

// Output and unread input are both left waiting, so the reset has something to empty.
TEST_F(HostIo, ResetEmptiesTheConsole) {
  board_uart_print("x");
  hostboard::uartInput("y");
  hostboard::reset(hostboard::Config{}, nullptr);
  EXPECT_EQ(hostboard::uartOutput(), "");
  EXPECT_EQ(board_uart_read(), -1);
}

TEST_F(HostIo, APressIsLatchedOnceAndTheLevelFollowsTheButton) {
  board_buttons_start();
  EXPECT_EQ(board_button_down(0), 0);
  EXPECT_EQ(board_button_pressed(0), 0);
  hostboard::setButton(0, true);
  EXPECT_EQ(board_button_down(0), 1);
  EXPECT_EQ(board_button_down(1), 0);
  hostboard::setButton(0, false);
  EXPECT_EQ(board_button_down(0), 0);
  EXPECT_EQ(board_button_pressed(1), 0);
  // The press outlives the release, and reading it clears it.
  EXPECT_EQ(board_button_pressed(0), 1);
  EXPECT_EQ(board_button_pressed(0), 0);
  // Held down across two calls is still one press.
  hostboard::setButton(1, true);
  // The button is already down, so this is no new press.
  hostboard::setButton(1, true);
  EXPECT_EQ(board_button_pressed(1), 1);
  EXPECT_EQ(board_button_pressed(1), 0);
  // No button has the index 7: it reads as up and never pressed.
  EXPECT_EQ(board_button_down(7), 0);
  EXPECT_EQ(board_button_pressed(7), 0);
}

TEST_F(HostIo, EachWaitEndsOnTheNextTick) {
  board_tick_start(100);  // 10 ms: 480,000 cycles
  EXPECT_EQ(hostboard::tickHz(), 100u);
  EXPECT_EQ(board_ticks(), 0u);
  board_wait_for_interrupt();
  EXPECT_EQ(hostboard::now(), 480'000u);
  EXPECT_EQ(board_ticks(), 1u);
  CyDelay(25);  // 2.5 ticks
  // 25 ms after the first tick is cycle 1,680,000, or 3.5 ticks.
  EXPECT_EQ(board_ticks(), 3u);
  // The wait lasts only the remaining half tick: ticks stay on their grid whatever the delay was.
  board_wait_for_interrupt();
  EXPECT_EQ(hostboard::now(), 4u * 480'000u);
  EXPECT_EQ(board_ticks(), 4u);
}

TEST_F(HostIo, TickRateIsKeptToWhatTheCounterCanDo) {
  board_tick_start(1);
  // At 16 Hz a tick is 62,500 counts of 1 MHz, which fits 16 bits; 15 Hz would need 66,667.
  EXPECT_EQ(hostboard::tickHz(), 16u);
  board_wait_for_interrupt();
  EXPECT_EQ(hostboard::now(), 48u * (1'000'000u / 16u));
}

// No tick has been started, so the sleep throws instead of waiting forever.
TEST_F(HostIo, ASleepNothingCanWakeEndsTheRun) {
  EXPECT_THROW(board_wait_for_interrupt(), hostboard::Stop);
}

TEST_F(HostIo, ASleepPastTheStopTimeEndsTheRun) {
  hostboard::Config config;
  config.stop_at = 1'000'000;
  hostboard::reset(config, nullptr);
  board_tick_start(100);
  board_wait_for_interrupt();
  board_wait_for_interrupt();
  // The ticks at 480,000 and 960,000 come before the stop time; the third, at 1,440,000, would
  // come after it.
  EXPECT_THROW(board_wait_for_interrupt(), hostboard::Stop);
}

}  // namespace
