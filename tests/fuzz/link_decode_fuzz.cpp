// Any byte stream on the link through the decoder: its counts add up, its
// items come in time order and keep to the item limit, every memory write's
// runs cover its pixels, a write is flagged past its window exactly when it
// overflows it, and the decoder counts the same commands and pixels as the
// panel model fed the same bytes.
//
// Input: the first byte picks the item limit; then three bytes per link
// byte: flags (bit 0 D/C; bits 1..7 the gap before it, scaled so that some
// gaps are pauses), the byte, and a spare byte that stretches the gap.
#include <cstdint>
#include <string>
#include <vector>

#include "sim/linkdecode/link_decode.h"
#include "sim/panel/ili9341_panel.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t limits[] = {SIZE_MAX, 1, 3, 17};
  const std::size_t limit = limits[data[0] % 4];
  std::vector<sim::TraceRow> rows;
  std::uint64_t t = 1000;
  for (std::size_t i = 1; i + 2 < size; i += 3) {
    const std::uint8_t flags = data[i];
    const std::uint64_t gap = (flags >> 1) == 127 ? 10'000'000ull * (1 + data[i + 2] % 4) : (flags >> 1) * 700ull;
    t += sim::linkdecode::kByteNs + gap;
    rows.push_back(sim::TraceRow{t, 0, static_cast<std::uint8_t>(flags & 1), data[i + 1]});
  }

  sim::linkdecode::Decoder decoder(limit);
  for (const auto& r : rows) decoder.add(r);
  const sim::linkdecode::Decoded d = decoder.finish();

  std::uint64_t commands = 0, pauses = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    commands += rows[i].dc == 0;
    if (i && rows[i].time_ns - sim::linkdecode::kByteNs >= rows[i - 1].time_ns + sim::linkdecode::kPauseMinNs) ++pauses;
  }
  if (!(d.bytes == rows.size())) fuzz::fail("bytes counted differ from the rows");
  if (!(d.commands == commands)) fuzz::fail("commands counted differ from the command bytes");
  if (!(d.pauses == pauses)) fuzz::fail("pauses counted differ from the gaps of 10 ms or more");
  if (!(d.items.size() <= limit)) fuzz::fail("more items than the limit");
  if (d.truncated && !(limit != SIZE_MAX && d.items.size() == limit)) fuzz::fail("truncated below the limit");

  std::uint64_t problems = 0, pixels = 0;
  for (std::size_t i = 0; i < d.items.size(); ++i) {
    const auto& it = d.items[i];
    problems += it.problems.size();
    if (!(it.end_ns >= it.start_ns)) fuzz::fail("an item ends before it starts");
    if (i && !(it.start_ns >= d.items[i - 1].start_ns)) fuzz::fail("items out of time order");
    if (!(it.first_row + it.rows <= rows.size())) fuzz::fail("an item's rows run past the trace");
    if (it.isMemoryWrite()) {
      std::uint64_t covered = 0;
      for (const auto& r : it.runs) {
        if (!(r.count > 0)) fuzz::fail("an empty colour run");
        covered += r.count;
      }
      if (!(covered == it.pixels)) fuzz::fail("a memory write's runs do not cover its pixels");
      pixels += it.pixels;
      bool flagged = false;
      for (const auto& p : it.problems) flagged |= p.find("beyond the window") != std::string::npos;
      const bool overflows = it.window.ordered() && it.pixels > it.window.area();
      if (!(flagged == overflows)) fuzz::fail("a write flagged past its window iff it overflows it");
    }
  }
  if (!(problems == d.problems)) fuzz::fail("problems counted differ from the items' problems");
  if (!d.truncated && !(pixels == d.pixels)) fuzz::fail("pixels counted differ from the writes' pixels");

  // The panel model, out of reset, takes the same bytes the same way.
  if (!d.truncated) {
    sim::Ili9341Panel panel;
    panel.onEvent(sim::LinkEvent::makeLine(0, sim::Line::RES, true));
    for (const auto& r : rows) panel.onEvent(sim::LinkEvent::makeByte(r.time_ns, r.byte, r.dc != 0, false, 0));
    if (!(panel.counters().commands == d.commands)) fuzz::fail("the panel counts other commands");
    const std::uint64_t panel_pixels = panel.counters().pixels_written + panel.counters().pixels_dropped;
    if (!(panel_pixels == d.pixels)) {
      fuzz::fail("the panel took " + std::to_string(panel_pixels) + " pixels, the decoder " + std::to_string(d.pixels));
    }
  }
  return 0;
}
