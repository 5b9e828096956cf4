/*
 * Builds the report page and the live page by writing one JSON object as text and putting it into
 * the page template's data slot. WireUse and DecodingSink gather their figures from link events
 * during the run; their results have to be in ReportInput before reportHtml is called. reportHtml
 * then adds the recorded figures, the command log and the pictures, while livePageHtml sends only
 * settings and adds the board controls. Both go through fillPage, so the escaping that lets JSON
 * stand inside a script element is done in one place.
 */
#include "sim/web/report_page.h"

#include "sim/common/input_file.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "sim/common/hex.h"
#include "sim/panel/panel_geometry.h"

namespace sim::web {
namespace {

using linkdecode::Item;
using linkdecode::jsonString;

// fillPage searches for this exact text, so the template has to hold it letter for letter. If it
// is absent the page comes back without data and no error is raised.
constexpr const char* kDataSlot = "/*DB-DATA*/";
// The utilisation lane needs no more columns than a screen has.
constexpr std::size_t kMaxUtilBuckets = 4000;

// The run's own pictures, read back through the one input check.
bool readFile(const std::string& path, std::string* out) {
  std::vector<std::uint8_t> bytes;
  std::string why;
  // The limit passed is 64u << 20, or 67,108,864 bytes. The reason in why is dropped: callers
  // learn only that the read failed, and *out is left as it was.
  if (!readInputFile(path, 64u << 20, &bytes, &why)) return false;
  out->assign(bytes.begin(), bytes.end());
  return true;
}

// JSON inside a <script> element must not contain "</script" or "<!--": no
// '<' is left anywhere (outside strings JSON has none).
std::string scriptSafe(const std::string& json) {
  std::string o;
  o.reserve(json.size());
  for (char c : json) {
    if (c == '<') {
      o += "\\u003c";
    } else {
      o += c;
    }
  }
  return o;
}

std::string fillPage(const std::string& data) {
  std::string page = pageTemplate();
  const auto at = page.find(kDataSlot);
  // Only the slot's first occurrence is replaced. The data is escaped here, so callers pass plain
  // JSON and must not escape it themselves.
  if (at != std::string::npos) page.replace(at, std::string(kDataSlot).size(), scriptSafe(data));
  return page;
}

// Appends one log item under short keys, since a page may carry up to kMaxPageItems of them. With
// with_runs false a memory write keeps its pixel count but loses the window and colours needed to
// draw it.
void itemJson(const Item& it, bool with_runs, std::string& o) {
  o += "{\"k\":";
  o += it.kind == Item::Kind::Pause ? "\"p\"" : it.kind == Item::Kind::Data ? "\"d\"" : "\"c\"";
  o += ",\"s\":" + std::to_string(it.start_ns) + ",\"e\":" + std::to_string(it.end_ns);
  if (it.kind == Item::Kind::Command) {
    o += ",\"c\":\"" + hexDigits(it.code, 2) + "\"";
    // An item without info gets neither "n" nor "l", so the script has to cope with a command that
    // has only its code.
    if (it.info) o += ",\"n\":" + jsonString(it.info->mnemonic) + ",\"l\":" + jsonString(it.info->name);
  }
  if (!it.text.empty()) o += ",\"t\":" + jsonString(it.text);
  if (!it.problems.empty()) {
    o += ",\"pr\":[";
    for (std::size_t i = 0; i < it.problems.size(); ++i) o += (i ? "," : "") + jsonString(it.problems[i]);
    o += "]";
  }
  o += ",\"ma\":" + std::to_string(it.madctl_after) + ",\"on\":" + (it.showing ? "1" : "0");
  if (it.isMemoryWrite()) {
    o += ",\"px\":" + std::to_string(it.pixels);
    if (with_runs) {
      // The window, MADCTL and start position go out only together with the runs, as they serve to
      // place them. Runs are flattened into colour, count pairs: 5 pixels of 0 and then 3 of 65535
      // become "r":[0,5,65535,3].
      o += ",\"w\":[" + std::to_string(it.window.x0) + "," + std::to_string(it.window.x1) + "," +
           std::to_string(it.window.y0) + "," + std::to_string(it.window.y1) + "],\"m\":" + std::to_string(it.madctl) +
           ",\"sc\":" + std::to_string(it.start_column) + ",\"sp\":" + std::to_string(it.start_page) + ",\"r\":[";
      for (std::size_t i = 0; i < it.runs.size(); ++i) {
        if (i) o += ',';
        o += std::to_string(it.runs[i].colour) + "," + std::to_string(it.runs[i].count);
      }
      o += "]";
    }
  }
  o += "}";
}

}  // namespace

// A byte's whole duration is counted in the millisecond of its time stamp, even if it began in the
// one before, so an entry can exceed one millisecond. Gaps are filled with 0, and nothing is
// stored past the last byte.
void WireUse::onEvent(const LinkEvent& e) {
  if (e.kind != LinkEvent::Kind::Byte) return;
  const std::size_t ms = static_cast<std::size_t>(e.time / kCyclesPerMs);
  if (ms >= per_ms_.size()) per_ms_.resize(ms + 1, 0);
  per_ms_[ms] += e.duration;
}

void DecodingSink::onEvent(const LinkEvent& e) {
  if (e.kind != LinkEvent::Kind::Byte) return;
  decoder_.add(traceRow(e));
}

// Standard base64 with padding: three bytes give four characters, and a rest of one or two bytes
// is filled up with '='. A single byte 0xFF makes v = 0xFF0000, whose top two groups are 63 and
// 48, giving "/w==".
std::string base64(const std::string& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string o;
  o.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Written as i + 2 < size because size() - 2 would wrap round for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts matter where char is signed: a byte of 0x80 or more would be sign-extended and
    // spoil the bits of its neighbours.
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    o += kAlphabet[(v >> 18) & 63];
    o += kAlphabet[(v >> 12) & 63];
    o += kAlphabet[(v >> 6) & 63];
    o += kAlphabet[v & 63];
  }
  if (i < bytes.size()) {
    const bool two = i + 1 < bytes.size();
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (two ? static_cast<unsigned char>(bytes[i + 1]) << 8 : 0u);
    o += kAlphabet[(v >> 18) & 63];
    o += kAlphabet[(v >> 12) & 63];
    o += two ? kAlphabet[(v >> 6) & 63] : '=';
    o += '=';
  }
  return o;
}

// The panel for the page's script: its memory, the MADCTL bits, and the
// eight mappings MY, MX and MV give (index MY 4 | MX 2 | MV 1), each as
// [logical columns, logical pages, col0, col per c, col per p, row0, row per
// c, row per p], so the script draws with the emulator's own mapping.
std::string panelJson(const PanelGeometry& g) {
  std::string o = "{\"columns\":" + std::to_string(g.columns) + ",\"rows\":" + std::to_string(g.rows) +
                  ",\"bits\":{\"MY\":" + std::to_string(ili9341::kMadctlMY) + ",\"MX\":" +
                  std::to_string(ili9341::kMadctlMX) + ",\"MV\":" + std::to_string(ili9341::kMadctlMV) +
                  ",\"BGR\":" + std::to_string(ili9341::kMadctlBGR) + "},\"map\":[";
  // The index is the script's own numbering, turned into the MADCTL bits here: i = 5 (binary 101)
  // takes MY and MV, so entry 5 is the mapping for those two.
  for (unsigned i = 0; i < 8; ++i) {
    const auto m = static_cast<std::uint8_t>(((i & 4) ? ili9341::kMadctlMY : 0) | ((i & 2) ? ili9341::kMadctlMX : 0) |
                                             ((i & 1) ? ili9341::kMadctlMV : 0));
    const PanelGeometry::Mapping t = g.mapping(m);
    // The script reads these by position, so their order must change here and in the page
    // together.
    const int v[] = {t.logical_columns, t.logical_pages, t.col0, t.col_c, t.col_p, t.row0, t.row_c, t.row_p};
    o += i == 0 ? "[" : ",[";
    for (std::size_t k = 0; k < std::size(v); ++k) o += (k == 0 ? "" : ",") + std::to_string(v[k]);
    o += "]";
  }
  return o + "]}";
}

// Each part after the first brings its own leading comma, so optional parts can drop out and leave
// valid JSON. missing may be null; unreadable pictures are then left out without being named.
std::string reportHtml(const ReportInput& in, std::vector<std::string>* missing) {
  std::string o;
  o.reserve(1 << 20);
  o += "{\"mode\":\"report\",\"view\":" + std::to_string(in.view_madctl) + ",\"panel\":" + panelJson(in.panel) +
       ",\n\"summary\":";
  // Inserted as it stands, so it must already be valid JSON; an empty string would break the whole
  // object, hence the {}.
  o += in.summary_json.empty() ? "{}" : in.summary_json;

  // Wire use: the fraction of each bucket the wire was busy, in thousandths.
  const std::size_t total_ms = std::max<std::size_t>(in.busy_per_ms.size(), static_cast<std::size_t>(in.end_time / kCyclesPerMs) + 1);
  // Rounded up to keep within kMaxUtilBuckets: 4,000 ms gives 7999 / 4000 = 1 ms per bucket, 4,001
  // ms gives 2. total_ms is at least 1, so bucket is never 0 and the loop below ends.
  const std::size_t bucket = (total_ms + kMaxUtilBuckets - 1) / kMaxUtilBuckets;
  o += ",\n\"util\":{\"bucket_ms\":" + std::to_string(bucket) + ",\"per_mille\":[";
  for (std::size_t b = 0; b * bucket < total_ms; ++b) {
    std::uint64_t busy = 0;
    // busy_per_ms may stop well before the end of the run; the milliseconds it lacks count as
    // idle.
    for (std::size_t i = b * bucket; i < (b + 1) * bucket && i < in.busy_per_ms.size(); ++i) busy += in.busy_per_ms[i];
    const std::uint64_t span = static_cast<std::uint64_t>(bucket) * kCyclesPerMs;
    // Rounding up keeps a bucket with very little traffic at 1 instead of 0. The cap at 1000 is
    // needed because a byte that began in the previous bucket is counted here in full.
    o += (b ? "," : "") + std::to_string(std::min<std::uint64_t>(1000, (busy * 1000 + span - 1) / span));
  }
  o += "]}";

  if (in.decoded) {
    const linkdecode::Decoded& d = *in.decoded;
    // These counts are passed on as the decoder gave them, even when the items below are cut at
    // kMaxPageItems; "truncated" then tells the page that the list is shorter.
    o += ",\n\"decoded\":{\"bytes\":" + std::to_string(d.bytes) + ",\"commands\":" + std::to_string(d.commands) +
         ",\"memory_writes\":" + std::to_string(d.memory_writes) + ",\"pixels\":" + std::to_string(d.pixels) +
         ",\"pauses\":" + std::to_string(d.pauses) + ",\"problems\":" + std::to_string(d.problems) +
         ",\"end_ns\":" + std::to_string(d.end_ns) +
         ",\"truncated\":" + ((d.truncated || d.items.size() > kMaxPageItems) ? "true" : "false") + "}";
    o += ",\n\"items\":[\n";
    std::size_t runs = 0;
    // Once false it stays false: with 999,990 runs used, a write of 20 ends the carrying, and a
    // later write of 5 gets no runs either although it would fit.
    bool runs_left = true;
    const std::size_t n = std::min(d.items.size(), kMaxPageItems);
    for (std::size_t i = 0; i < n; ++i) {
      const Item& it = d.items[i];
      // The glass replays writes in order: once one is left out, so are the rest.
      if (runs_left && runs + it.runs.size() > kMaxPageRuns) runs_left = false;
      if (runs_left) runs += it.runs.size();
      if (i) o += ",\n";
      itemJson(it, runs_left, o);
    }
    // The run's last pause has no byte after it in the log.
    const std::uint64_t end_ns = toNanoseconds(in.end_time);
    // The closing pause is added only if the list is whole, since after a cut it would seem to
    // follow the wrong item. The comparison also ensures end_ns is not below d.end_ns, so the
    // unsigned subtractions below cannot wrap.
    if (!d.truncated && n == d.items.size() && d.bytes && end_ns >= d.end_ns + linkdecode::kPauseMinNs) {
      Item last;
      last.kind = Item::Kind::Pause;
      last.start_ns = d.end_ns;
      last.end_ns = end_ns;
      char buf[96];
      std::snprintf(buf, sizeof buf, "pause %.3f ms, to the end of the run", static_cast<double>(end_ns - d.end_ns) / 1e6);
      last.text = buf;
      // A pause changes nothing on the panel, so it carries on the state the last item left.
      if (!d.items.empty()) {
        last.madctl_after = d.items.back().madctl_after;
        last.showing = d.items.back().showing;
      }
      if (n) o += ",\n";
      itemJson(last, false, o);
    }
    o += "]";
  }

  o += ",\n\"shots\":[";
  bool first = true;
  for (const ReportShot& s : in.shots) {
    std::string png;
    if (!readFile(s.path, &png)) {
      if (missing) missing->push_back(s.path);
      continue;
    }
    char times[96];
    std::snprintf(times, sizeof times, ",\"pause_start_ms\":%.6f,\"pause_ms\":%.6f", s.pause_start_ms, s.pause_ms);
    o += std::string(first ? "" : ",\n") + "{\"file\":" + jsonString(s.file) + times + ",\"src\":\"data:image/png;base64," +
         base64(png) + "\"}";
    // Cleared only after a shot has been written, so an unreadable first picture does not leave a
    // stray comma in front of the next one.
    first = false;
  }
  o += "]";
  if (!in.gif_path.empty()) {
    std::string gif;
    if (readFile(in.gif_path, &gif)) {
      o += ",\n\"gif\":\"data:image/gif;base64," + base64(gif) + "\"";
    } else if (missing) {
      missing->push_back(in.gif_path);
    }
  }
  // Empty texts are left out altogether, so the script has to test for the key.
  if (!in.size_report.empty()) o += ",\n\"size_report\":" + jsonString(in.size_report);
  if (!in.console.empty()) o += ",\n\"console\":" + jsonString(in.console);
  o += "}";
  return fillPage(o);
}

std::string livePageHtml(const std::string& image, double speed, const std::vector<std::string>& buttons,
                         const PanelGeometry& panel) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", speed);
  std::string names;
  for (const std::string& b : buttons) names += (names.empty() ? "" : ",") + jsonString(b);
  // A speed of 0 or below is sent as 0; other values keep the %g form, such as 0.5.
  std::string page = fillPage("{\"mode\":\"live\",\"image\":" + jsonString(image) + ",\"speed\":" +
                              (speed > 0 ? buf : "0") + ",\"panel\":" + panelJson(panel) + ",\"buttons\":[" + names + "]}");
  // The controls go in after fillPage because they are markup and must keep their '<'. The search
  // runs from the end, so an earlier "</body>" in the template's text does no harm. Without the
  // tag the page is returned without controls.
  const auto at = page.rfind("</body>");
  if (at != std::string::npos) page.insert(at, liveControlsHtml());
  return page;
}

}  // namespace sim::web
