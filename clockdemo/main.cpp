// clockdemo: an interrupt-driven clock on the panel, a button that changes
// its colour, a status line on the serial port. The example to copy for an
// app of one's own (README, "Start your own app").
//
//   - The timer tick (TCPWM counter 0, 100 Hz) wakes the CPU; between ticks
//     it sleeps in WFI. Once a second the elapsed time is drawn as
//     "MM:SS" in seven-segment digits and a status line goes out on the
//     serial port (115,200 8N1 on P0.5).
//   - Button A (P1.0) steps the digits' colour; button B (P1.1) sets the
//     clock back to 00:00. Each press is also reported on the serial port.
//   - A line typed on the serial port (RX on P0.4, ended by CR or LF) is a
//     command: "colour" and "reset" do what A and B do, anything else is
//     answered with the list of commands.
//   - The top band is a bitmap from flash (ILI9341_drawBitmap), the bell
//     beside the title a 1-bit bitmap in two colours (ILI9341_drawBitmap1).
#include <stdint.h>

#include "ILI9341.h"
#include "board/board.h"
#include "fonts/SystemFont5x7.h"

namespace {

constexpr uint16_t kWidth = 320;
constexpr uint16_t kHeight = 240;
constexpr uint8_t kLandscape = 3;

constexpr uint32_t kTickHz = 100;

constexpr uint16_t kBackground = 0x0008;  // a dark blue
constexpr uint16_t kWhite = 0xFFFF;
constexpr uint16_t kDim = 0x18E3;          // unlit segments
constexpr uint16_t kColours[] = {0x07E0, 0xFFE0, 0xF81F, 0x07FF, 0xF800};  // green yellow magenta cyan red
constexpr unsigned kColourCount = sizeof kColours / sizeof kColours[0];

// ---- The band: a 64 x 32 colour gradient, made at compile time ---------------
constexpr uint16_t kBandW = 64;
constexpr uint16_t kBandH = 32;
struct Band {
  uint16_t px[kBandW * kBandH];
};
constexpr Band makeBand() {
  Band b{};
  for (uint16_t y = 0; y < kBandH; ++y) {
    for (uint16_t x = 0; x < kBandW; ++x) {
      const uint16_t r = static_cast<uint16_t>(x * 31 / (kBandW - 1));
      const uint16_t g = static_cast<uint16_t>(y * 63 / (kBandH - 1));
      const uint16_t bl = static_cast<uint16_t>(31 - r);
      b.px[y * kBandW + x] = static_cast<uint16_t>((r << 11) | (g << 5) | bl);
    }
  }
  return b;
}
constexpr Band kBand = makeBand();

// ---- The bell: 16 x 16, one bit a pixel, MSB the leftmost ---------------------
constexpr uint8_t kBell[16 * 2] = {
    0x01, 0x80, 0x03, 0xC0, 0x07, 0xE0, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x1F, 0xF8, 0x1F, 0xF8,
    0x1F, 0xF8, 0x3F, 0xFC, 0x3F, 0xFC, 0x7F, 0xFE, 0xFF, 0xFF, 0x00, 0x00, 0x03, 0xC0, 0x01, 0x80,
};

// ---- Seven-segment digits ------------------------------------------------------
// Segments a..g as bits 0..6: a top, b top right, c bottom right, d bottom,
// e bottom left, f top left, g middle.
constexpr uint8_t kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
constexpr uint16_t kDigitW = 40;
constexpr uint16_t kDigitH = 72;
constexpr uint16_t kSeg = 8;  // segment thickness
constexpr uint16_t kDigitsY = 100;
constexpr uint16_t kDigitX[4] = {40, 96, 176, 232};  // MM, then SS after the colon

void segment(uint16_t x, uint16_t y, uint8_t s, uint16_t colour) {
  const uint16_t half = kDigitH / 2;
  switch (s) {
    case 0: ILI9341_fillRect(x + kSeg, y, kDigitW - 2 * kSeg, kSeg, colour); break;
    case 1: ILI9341_fillRect(x + kDigitW - kSeg, y + kSeg, kSeg, half - kSeg, colour); break;
    case 2: ILI9341_fillRect(x + kDigitW - kSeg, y + half, kSeg, half - kSeg, colour); break;
    case 3: ILI9341_fillRect(x + kSeg, y + kDigitH - kSeg, kDigitW - 2 * kSeg, kSeg, colour); break;
    case 4: ILI9341_fillRect(x, y + half, kSeg, half - kSeg, colour); break;
    case 5: ILI9341_fillRect(x, y + kSeg, kSeg, half - kSeg, colour); break;
    default: ILI9341_fillRect(x + kSeg, y + half - kSeg / 2, kDigitW - 2 * kSeg, kSeg, colour); break;
  }
}

void digit(unsigned position, unsigned value, uint16_t colour) {
  for (uint8_t s = 0; s < 7; ++s) {
    segment(kDigitX[position], kDigitsY, s, (kSegments[value] >> s) & 1 ? colour : kDim);
  }
}

void drawTime(uint32_t seconds, uint16_t colour) {
  const uint32_t minutes = (seconds / 60) % 100;
  const uint32_t secs = seconds % 60;
  digit(0, minutes / 10, colour);
  digit(1, minutes % 10, colour);
  digit(2, secs / 10, colour);
  digit(3, secs % 10, colour);
  // The colon.
  ILI9341_fillRect(152, kDigitsY + 18, kSeg, kSeg, colour);
  ILI9341_fillRect(152, kDigitsY + kDigitH - 26, kSeg, kSeg, colour);
}

void drawStatic() {
  ILI9341_fillScreen(kBackground);
  ILI9341_setBackgroundColor(kBackground);
  for (uint16_t x = 0; x < kWidth; x = static_cast<uint16_t>(x + kBandW)) {
    ILI9341_drawBitmap(x, 0, kBandW, kBandH, kBand.px);
  }
  ILI9341_drawBitmap1(8, 44, 16, 16, kBell, kWhite, kBackground);
  ILI9341_selectFont(System5x7);
  ILI9341_putS(32, 48, "clockdemo: A colour, B reset", kWhite);
}

// A received line, up to its end (CR or LF); what is longer is cut.
struct Line {
  char text[64];
  unsigned used;
};

// true once a whole line is in `line` (zero-terminated); the bytes of a
// CR LF end one line, not two.
bool lineFromSerial(Line& line) {
  for (int c; (c = board_uart_read()) >= 0;) {
    if (c == '\r' || c == '\n') {
      if (line.used == 0) continue;
      line.text[line.used] = 0;
      line.used = 0;
      return true;
    }
    if (line.used < sizeof line.text - 1) line.text[line.used++] = static_cast<char>(c);
  }
  return false;
}

bool same(const char* a, const char* b) {
  while (*a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

}  // namespace

int main() {
  SPIM_Start();
  LED_Write(1);
  RES_Write(1);
  // The controller wants 5 ms after its reset line rises before a command,
  // and 120 ms before the sleep out that the start-up list sends.
  CyDelay(120);
  ILI9341_initR(kWidth, kHeight, kLandscape);
  board_uart_start();
  board_uart_print("clockdemo: tick %u Hz, buttons A and B\r\n", static_cast<unsigned>(kTickHz));
  drawStatic();

  unsigned colour = 0;
  uint32_t seconds = 0;
  drawTime(seconds, kColours[colour]);
  board_buttons_start();
  board_tick_start(kTickHz);
  uint32_t next = kTickHz;
  auto stepColour = [&](const char* by) {
    colour = (colour + 1) % kColourCount;
    drawTime(seconds, kColours[colour]);
    board_uart_print("%s: colour %u\r\n", by, colour);
  };
  auto resetClock = [&](const char* by) {
    seconds = 0;
    next = board_ticks() + kTickHz;
    drawTime(seconds, kColours[colour]);
    board_uart_print("%s: reset\r\n", by);
  };
  Line line;
  line.used = 0;
  for (;;) {
    board_wait_for_interrupt();
    if (board_button_pressed(0)) stepColour("button A");
    if (board_button_pressed(1)) resetClock("button B");
    if (lineFromSerial(line)) {
      if (same(line.text, "colour")) {
        stepColour("serial");
      } else if (same(line.text, "reset")) {
        resetClock("serial");
      } else {
        board_uart_print("serial: '%s'? the commands are colour and reset\r\n", line.text);
      }
    }
    if (board_ticks() - next < 0x8000'0000u) {  // the second is up (wrap-safe)
      next += kTickHz;
      ++seconds;
      drawTime(seconds, kColours[colour]);
      board_uart_print("time %02u:%02u colour %u\r\n", static_cast<unsigned>((seconds / 60) % 100),
                       static_cast<unsigned>(seconds % 60), colour);
    }
  }
}
