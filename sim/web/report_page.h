// The page a person opens first: report.html after a run, one file that
// opens from disk with no network (pictures inline as data URLs, the data as
// JSON in the page, the drawing done by the page's own script), and the same
// page served live by boardsim --serve.
//
// The report is built after the run from what was recorded during it: the
// decoded command log, the wire's use per millisecond, the screenshots and
// the animation already written, and the figures of report.json. Nothing of
// it costs emulation time beyond two cheap observers of the link.
#ifndef SIM_WEB_REPORT_PAGE_H
#define SIM_WEB_REPORT_PAGE_H

#include <cstdint>
#include <string>
#include <vector>

#include "sim/link/link.h"
#include "sim/linkdecode/link_decode.h"
#include "sim/panel/panel_geometry.h"

namespace sim::web {

// The page with its data slot (page.html, built in).
const char* pageTemplate();
// The live page's board controls (live_controls.html, built in).
const char* liveControlsHtml();

// The wire time (each byte's duration) of the bytes that ended in each
// millisecond of emulated time.
class WireUse final : public LinkSink {
 public:
  void onEvent(const LinkEvent& e) override;
  const std::vector<Cycles>& busyPerMs() const { return per_ms_; }

 private:
  std::vector<Cycles> per_ms_;
};

// The decoder fed from the link as it runs.
class DecodingSink final : public LinkSink {
 public:
  explicit DecodingSink(std::size_t max_items, const PanelGeometry& panel = kIli9341Geometry)
      : decoder_(max_items, panel) {}
  void onEvent(const LinkEvent& e) override;
  linkdecode::Decoded finish() { return decoder_.finish(); }

 private:
  linkdecode::Decoder decoder_;
};

struct ReportShot {
  std::string file;       // name in the output folder
  double pause_start_ms = 0;
  double pause_ms = 0;
  std::string path;       // where to read the PNG
};

struct ReportInput {
  PanelGeometry panel = kIli9341Geometry;  // the module the page's script draws
  std::string summary_json;  // the object report.json holds
  const linkdecode::Decoded* decoded = nullptr;
  std::vector<Cycles> busy_per_ms;  // wire time in each millisecond (WireUse)
  std::vector<ReportShot> shots;
  std::string gif_path;      // empty: no animation
  std::string size_report;   // the image's size report as text; empty if none
  std::string console;       // the console's lines with their times, as printed; empty if none
  std::uint8_t view_madctl = 0xE8;
  Cycles end_time = 0;
};

// Colour runs the page carries at most; memory writes past them have no
// picture on demand (the rest of the log is unchanged).
inline constexpr std::size_t kMaxPageRuns = 1'000'000;
// Items of the command log the page carries at most.
inline constexpr std::size_t kMaxPageItems = 200'000;

// The whole page. A picture that cannot be read is left out and named in
// *missing (the page is still written).
std::string reportHtml(const ReportInput& in, std::vector<std::string>* missing);

// The live page: the same page in live mode, fed by the server, with the
// board controls (the buttons named, the console, the serial line).
std::string livePageHtml(const std::string& image, double speed, const std::vector<std::string>& buttons = {},
                         const PanelGeometry& panel = kIli9341Geometry);

std::string base64(const std::string& bytes);

}  // namespace sim::web

#endif  // SIM_WEB_REPORT_PAGE_H
