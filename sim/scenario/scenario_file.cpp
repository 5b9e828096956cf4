/*
 * Reads the YAML text of a scenario into a Scenario whose steps are fully checked, or gives a
 * one-line message that says where the fault is. loadScenario reads the file within a size limit
 * and passes the text to parseScenario, which handles the top-level keys first and then calls
 * readStep for each item in the list. The small readers (scalar, whole, number, text, Keys) throw
 * Bad with a line and a message, and parseScenario alone catches it and adds file and step. The
 * name tables, the link byte parser and oneLine are also used from outside the loader.
 */
#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <iomanip>
#include <sstream>

#include "sim/common/input_file.h"
#include "sim/common/fault_kind.h"
#include "sim/scenario/scenario.h"

namespace sim::scenario {
namespace {

namespace fs = std::filesystem;

// Thrown inside the loader only; loadScenario turns it into a ScenarioError.
struct Bad {
  // Counted from 1; 0 when the node has no place in the text.
  int line;
  std::string message;
};

// yaml-cpp counts lines from 0 and marks a node that was not read from text with -1, which becomes
// 0 here.
int lineOf(const YAML::Node& n) { return n.Mark().line >= 0 ? n.Mark().line + 1 : 0; }

// Marked noreturn because several readers, such as boolean and since, end with this call in place
// of a return.
[[noreturn]] void bad(const YAML::Node& n, std::string message) { throw Bad{lineOf(n), std::move(message)}; }

// A key with nothing after it is null in YAML, not a scalar, so it is refused here. A quoted empty
// string passes, and callers that need content check for it themselves.
std::string scalar(const YAML::Node& n, const std::string& key) {
  if (!n.IsScalar()) bad(n, key + " needs a single value");
  return n.Scalar();
}

// Whole numbers as a person writes them: decimal or 0x hexadecimal.
std::uint64_t whole(const YAML::Node& n, const std::string& key, std::uint64_t max) {
  // Accepts digits only: no sign, blank, point or exponent. max is inclusive, and callers rely on
  // it when they narrow the result to a smaller type.
  const std::string s = scalar(n, key);
  std::uint64_t v = 0;
  bool ok = !s.empty();
  // Needs at least one digit after the prefix. A bare '0x' is treated as decimal and then fails at
  // the 'x'.
  const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
  for (std::size_t i = hex ? 2 : 0; ok && i < s.size(); ++i) {
    const char c = s[i];
    unsigned d = 0;
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (hex && c >= 'a' && c <= 'f') {
      d = static_cast<unsigned>(c - 'a' + 10);
    } else if (hex && c >= 'A' && c <= 'F') {
      d = static_cast<unsigned>(c - 'A' + 10);
    } else {
      ok = false;
      break;
    }
    // Tests before multiplying, so v never passes max and cannot overflow. With max 255, '255'
    // reaches v = 25, d = 5 and (255 - 5) / 10 = 25, which passes; '256' has (255 - 6) / 10 = 24,
    // below 25, and is refused.
    const unsigned base = hex ? 16 : 10;
    if (d > max || v > (max - d) / base) {  // d > max: (max - d) would wrap
      bad(n, key + " must be at most " + std::to_string(max) + ", not '" + s + "'");
    }
    v = v * base + d;
  }
  if (!ok) bad(n, key + " needs a whole number (decimal or 0x hex), not '" + s + "'");
  return v;
}

double number(const YAML::Node& n, const std::string& key) {
  const std::string s = scalar(n, key);
  double v = 0;
  std::size_t used = 0;
  try {
    v = std::stod(s, &used);
  } catch (...) {
    used = 0;
  }
  // After a failed conversion used is 0, which equals the size of an empty string, so emptiness
  // needs its own test. isfinite is needed because stod accepts 'inf' and 'nan'.
  if (s.empty() || used != s.size() || !std::isfinite(v) || v < 0) {
    bad(n, key + " needs a number of 0 or more, not '" + s + "'");
  }
  return v;
}

bool boolean(const YAML::Node& n, const std::string& key) {
  const std::string s = scalar(n, key);
  // Only these lower-case spellings count: 'True' or 'on' is an error.
  if (s == "true" || s == "yes") return true;
  if (s == "false" || s == "no") return false;
  bad(n, key + " needs true or false, not '" + s + "'");
}

std::string text(const YAML::Node& n, const std::string& key) {
  std::string s = scalar(n, key);
  if (s.empty()) bad(n, key + " must not be empty");
  return s;
}

std::vector<std::int64_t> numbers(const YAML::Node& n, const std::string& key, std::size_t count, const char* form) {
  // The count must match exactly. Each entry is limited to 100000, so callers can cast to int, and
  // adding two of them still fits.
  if (!n.IsSequence() || n.size() != count) bad(n, key + " needs " + form);
  std::vector<std::int64_t> v;
  for (const auto& item : n) v.push_back(static_cast<std::int64_t>(whole(item, key, 100'000)));
  return v;
}

// Keys of a step's map: each may appear once, none other than `allowed`.
class Keys {
 public:
  // Checks the whole map on construction, so a step is free of unknown and repeated keys before
  // any value is read. The allowed list must not be empty, because its first entry serves as the
  // example in the message.
  Keys(const YAML::Node& map, const std::string& kind, std::initializer_list<const char*> allowed) : map_(map) {
    std::set<std::string> ok(allowed.begin(), allowed.end());
    std::set<std::string> seen;
    // A step without keys is legal at this point: get then finds nothing, and need reports
    // whatever is missing.
    if (map.IsNull()) return;
    if (!map.IsMap()) bad(map, kind + " takes a map of keys, such as {" + *allowed.begin() + ": ...}");
    for (const auto& kv : map) {
      // A key that is itself a list or map is shown as '?', which no step allows, so it ends in
      // the unknown key message.
      const std::string k = kv.first.IsScalar() ? kv.first.Scalar() : "?";
      if (!ok.count(k)) {
        std::string list;
        for (const char* a : allowed) list += std::string(list.empty() ? "" : ", ") + a;
        bad(kv.first, "unknown key '" + k + "' (" + kind + " takes " + list + ")");
      }
      if (!seen.insert(k).second) bad(kv.first, "key '" + k + "' given twice");
    }
  }
  // A missing key gives an undefined node, not an error. Calling get without a test is fine only
  // where the key is known to be there, as in the wait branches, which were chosen by that key.
  YAML::Node get(const char* key) const {
    if (map_.IsNull() || !map_.IsMap()) return YAML::Node(YAML::NodeType::Undefined);
    for (const auto& kv : map_)
      if (kv.first.IsScalar() && kv.first.Scalar() == key) return kv.second;
    return YAML::Node(YAML::NodeType::Undefined);
  }
  bool has(const char* key) const { return get(key).IsDefined(); }
  // The error points at the map, since a missing key has no line of its own.
  YAML::Node need(const char* key, const std::string& kind) const {
    YAML::Node v = get(key);
    if (!v.IsDefined()) bad(map_, kind + " needs the key '" + key + "'");
    return v;
  }

 private:
  YAML::Node map_;
};

// `index` is the step's own (0-based): {step: N} names an earlier one.
// `start_default`: a wait counts from the start unless told otherwise.
Since since(const Keys& keys, std::size_t index, bool start_default = false) {
  // A fresh Since means the previous step, which the expect steps keep as their default.
  Since s;
  if (start_default) s.from = Since::From::Start;
  const YAML::Node n = keys.get("since");
  if (!n.IsDefined()) return s;
  if (n.IsScalar() && n.Scalar() == "previous-step") {
    s.from = Since::From::PreviousStep;
    return s;
  }
  if (n.IsScalar() && n.Scalar() == "start") {
    s.from = Since::From::Start;
    return s;
  }
  if (n.IsMap() && n.size() == 1 && n["pause"].IsDefined()) {
    s.from = Since::From::Pause;
    s.pause = static_cast<unsigned>(whole(n["pause"], "since pause", 1'000'000));
    if (s.pause == 0) bad(n, "since {pause: N} counts pauses from 1");
    return s;
  }
  if (n.IsMap() && n.size() == 1 && n["step"].IsDefined()) {
    s.from = Since::From::Step;
    const std::uint64_t step = whole(n["step"], "since step", 1'000'000);
    // index equals the number of steps before this one. In the fourth step it is 3, so 1 to 3 are
    // valid and are stored as 0 to 2; in the first step every number is refused. A step can
    // therefore never refer to itself or to a later one.
    if (step == 0 || step > index) {
      bad(n, "since {step: N} names an earlier step, 1 to " + std::to_string(index) + " here, not " +
                 std::to_string(step));
    }
    s.step = static_cast<std::size_t>(step - 1);
    return s;
  }
  bad(n, "since takes previous-step, start, {pause: N} or {step: N}");
}

// The start yields an empty text, so labels mention an origin only when it is something else. Step
// numbers go back to counting from 1, as in the file.
std::string sinceLabel(const Since& s) {
  switch (s.from) {
    case Since::From::PreviousStep: return "since previous-step";
    case Since::From::Start: return "";
    case Since::From::Pause: return "since pause " + std::to_string(s.pause);
    case Since::From::Step: return "since step " + std::to_string(s.step + 1);
  }
  return "";
}

// UTF-8 as the YAML file holds it, to the byte codes of the font.
std::string fontCodes(const YAML::Node& n, const std::string& utf8, TextFont font) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b0 = static_cast<unsigned char>(utf8[i]);
    std::uint32_t cp = 0;
    std::size_t len = 1;
    if (b0 < 0x80) {
      cp = b0;
    } else if ((b0 & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
      cp = ((b0 & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
      len = 2;
    } else if ((b0 & 0xF0) == 0xE0 && i + 2 < utf8.size()) {
      cp = ((b0 & 0x0Fu) << 12) | ((static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 6) |
           (static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu);
      len = 3;
    } else {
      // Four-byte characters, stray bytes and sequences cut short by the end of the text become
      // U+FFFD. No font here has it, so the range checks below refuse it.
      cp = 0xFFFD;
      len = (b0 & 0xF8) == 0xF0 ? 4 : 1;
    }
    i += len;
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
    if (cp < 0x20) bad(n, std::string("text holds the control character ") + name + ", which no driver draws");
    if (cp <= 0x7F) {
      out += static_cast<char>(cp);
    } else if (font == TextFont::Font16x16 && cp >= 0x410 && cp <= 0x44F) {
      out += static_cast<char>(0xC0 + (cp - 0x410));  // Windows-1251 А..я
    } else {
      bad(n, std::string("character ") + name + " is not in " + textFontName(font) +
                 (font == TextFont::Font16x16 ? " (ASCII and the Cyrillic letters А..я)" : " (ASCII 0x20..0x7F)"));
    }
  }
  return out;
}

// Messages and labels are one line on a console: control characters that
// came from the file (or from the YAML reader quoting it) are shown as \xNN.
}  // namespace

std::string oneLine(const std::string& text) {
  std::string o;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto u = static_cast<unsigned char>(text[i]);
    // The C0 controls and DEL, and the C1 controls as UTF-8 writes them
    // (U+0080..U+009F, C2 80..C2 9F: a terminal may take C2 9B as CSI).
    const bool c1 = u == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80;
    // Other UTF-8 passes through unchanged, so Cyrillic text stays readable; a no-break space, C2
    // A0, is also left alone because its second byte is above 9F.
    if (u < 0x20 || u == 0x7F || c1) {
      char buf[16];
      if (c1) {
        // Takes both bytes of the pair; the extra step of i keeps the second one from being looked
        // at again.
        std::snprintf(buf, sizeof buf, "\\xC2\\x%02X", static_cast<unsigned char>(text[++i]));
      } else {
        std::snprintf(buf, sizeof buf, "\\x%02X", u);
      }
      o += buf;
    } else {
      o += text[i];
    }
  }
  return o;
}

namespace {

std::string hex2(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", v);
  return buf;
}

// The number as written in the file (up to ten digits): a pause window of
// microseconds in thousands of milliseconds must not round to its ends.
std::string trimNumber(double v) {
  std::ostringstream s;
  // With the stream's default of six digits, 2000.004 would be shown as 2000.
  s << std::setprecision(10) << v;
  return s.str();
}

}  // namespace

std::string referenceProblem(const std::string& png) {
  const fs::path p(png);
  const std::string name = p.filename().string();
  // The two root tests catch Windows paths such as C:x.png or \x.png, which have a root but do not
  // count as absolute.
  if (p.is_absolute() || p.has_root_name() || p.has_root_directory()) {
    return "must be a path relative to the scenario's folder, not an absolute one";
  }
  // The length test refuses a file called just '.png'. The comparison is case-sensitive, so '.PNG'
  // is refused too.
  if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".png") != 0) {
    return "must name a .png file";
  }
  // Works on the text of the path without looking at the disk. Normalising first lets 'a/../b.png'
  // through as 'b.png', while 'a/../../b.png' becomes '../b.png' and is refused.
  const fs::path normal = p.lexically_normal();
  if (normal.empty() || *normal.begin() == "..") return "must stay under the scenario's folder";
  return "";
}

namespace {

// The picture and region of expect-screen and wait {screen: ...}; the
// picture is named by the key `key`.
void readScreen(const Keys& k, const std::string& kind, const char* key, Step& st, const Scenario& sc) {
  st.png = text(k.need(key, kind), key);
  // --update writes the reference, and ./test.sh --accept runs --update
  // on every scenario: a file arriving in a change may name only a
  // picture beside it, never a file elsewhere on the machine.
  if (const std::string why = referenceProblem(st.png); !why.empty()) {
    bad(k.get(key), std::string(key) + " '" + st.png + "' " + why);
  }
  st.png_path = (fs::path(sc.dir) / fs::path(st.png)).lexically_normal().string();
  if (k.has("region")) {
    const auto v = numbers(k.get("region"), "region", 4, "[x, y, w, h]");
    // Zero must be refused because Region uses a width of 0 to mean the whole glass. Whether the
    // region fits on the glass is not checked here.
    if (v[2] == 0 || v[3] == 0) bad(k.get("region"), "region needs a width and a height of 1 or more");
    st.region = Region{static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                       static_cast<int>(v[3])};
  }
  if (k.has("tolerance")) st.tolerance = whole(k.get("tolerance"), "tolerance", 1'000'000);
}

std::string screenLabel(const Step& st) {
  std::string label = st.png;
  if (!st.region.whole()) {
    label += " [" + std::to_string(st.region.x) + ", " + std::to_string(st.region.y) + ", " +
             std::to_string(st.region.w) + ", " + std::to_string(st.region.h) + "]";
  }
  return label;
}

// The text of expect-text and wait {text: ...}; returns its label.
std::string readText(const Keys& k, const std::string& kind, Step& st) {
  // The font is read first because converting the text depends on it.
  const std::string font = text(k.need("font", kind), "font");
  if (font == "System5x7") {
    st.font = TextFont::System5x7;
  } else if (font == "Arial_14") {
    st.font = TextFont::Arial14;
  } else if (font == "Font16x16") {
    st.font = TextFont::Font16x16;
  } else {
    bad(k.get("font"), "unknown font '" + font + "' (fonts: System5x7, Arial_14, Font16x16)");
  }
  const YAML::Node t = k.need("text", kind);
  st.text = fontCodes(t, text(t, "text"), st.font);
  const auto at = numbers(k.need("at", kind), "at", 2, "[x, y]");
  st.x = static_cast<int>(at[0]);
  st.y = static_cast<int>(at[1]);
  if (k.has("scale")) {
    st.scale = static_cast<int>(whole(k.get("scale"), "scale", 16));
    if (st.font != TextFont::Font16x16 && st.scale != 1) {
      bad(k.get("scale"), font + " is drawn at scale 1 only (the graphics driver does not scale text)");
    }
  }
  // Colours are 16-bit values as the file gives them; colour is required, and background stays
  // unset when the key is missing.
  st.colour = static_cast<std::uint16_t>(whole(k.need("colour", kind), "colour", 0xFFFF));
  if (k.has("background")) {
    st.background = static_cast<std::uint16_t>(whole(k.get("background"), "background", 0xFFFF));
  }
  if (k.has("tolerance")) st.tolerance = whole(k.get("tolerance"), "tolerance", 1'000'000);
  // The label shows the text as written in the file, not the converted font codes, which for
  // Cyrillic would not be valid UTF-8 on a console.
  return "\"" + t.Scalar() + "\" " + font + " at " + std::to_string(st.x) + "," + std::to_string(st.y);
}

// Finds the kind from the item's single key, then lets that kind's branch check its keys, fill its
// part of Step and build the label. index is the step's position from 0 and limits what since may
// refer to.
Step readStep(const YAML::Node& item, const Scenario& sc, std::size_t index) {
  Step st;
  st.line = lineOf(item);
  YAML::Node body;
  std::string kind;
  if (item.IsScalar()) {
    kind = item.Scalar();
  } else if (item.IsMap() && item.size() == 1) {
    // The kind is the map's only key and its value is the body. '- wait: {ms: 100}' gives kind
    // 'wait' and the body {ms: 100}.
    kind = item.begin()->first.IsScalar() ? item.begin()->first.Scalar() : "?";
    body = item.begin()->second;
  } else {
    bad(item, "a step is one key naming its kind, such as '- wait: {ms: 100}'");
  }
  const StepKind kinds[] = {StepKind::Wait,          StepKind::ExpectScreen, StepKind::ExpectText,
                            StepKind::ExpectLink,    StepKind::ExpectBytes,  StepKind::ExpectNoFault,
                            StepKind::ExpectFault,   StepKind::ExpectTiming, StepKind::Screenshot,
                            StepKind::ExpectConsole, StepKind::SendUart,     StepKind::Press,
                            StepKind::Release,       StepKind::ExpectPin};
  bool found = false;
  for (StepKind k : kinds) {
    if (kind == stepKindName(k)) {
      st.kind = k;
      found = true;
    }
  }
  if (!found) {
    bad(item, "unknown step '" + kind +
                  "' (steps: wait, expect-screen, expect-text, expect-link, expect-bytes, expect-no-fault, "
                  "expect-fault, expect-timing, screenshot, expect-console, send-uart, press, release, expect-pin)");
  }
  if (!body.IsDefined()) body = YAML::Node(YAML::NodeType::Null);
  // Only the two fault steps may stand as a bare word, because neither has a key it must be given.
  if (item.IsScalar() && st.kind != StepKind::ExpectNoFault && st.kind != StepKind::ExpectFault) {
    bad(item, kind + " needs its keys, such as '- " + kind + ": {...}'");
  }
  switch (st.kind) {
    case StepKind::Wait: {
      // Which wait: the one key naming what it waits for; the keys allowed
      // follow from it.
      static const char* const kUntil[] = {"ms", "pause", "command", "screen", "text", "console"};
      std::string which;
      int given = 0;
      // The const reference selects the operator[] that only looks up, so probing for keys leaves
      // the map as it was.
      const YAML::Node& keys = body;
      if (keys.IsMap()) {
        for (const char* u : kUntil) {
          if (keys[u].IsDefined()) {
            which = u;
            ++given;
          }
        }
      }
      // Zero covers an empty body and one that is not a map; two or more covers mixes such as {ms:
      // 5, pause: 1}. After this test, which names the one key present.
      if (given != 1) {
        bad(body.IsNull() ? item : body, "wait takes exactly one of ms, pause, command, screen, text or console");
      }
      // Caught before Keys sees it, since its list would only call count an unknown key.
      if (which != "command" && keys["count"].IsDefined()) bad(keys["count"], "count goes with command");
      std::string label;
      if (which == "ms") {
        Keys k(body, kind, {"ms", "since"});
        st.until = Step::Until::Ms;
        st.ms = number(k.get("ms"), "ms");
        // The third argument makes the start of the run the default origin, unlike the expect
        // steps, which look back to the previous wait.
        st.since = since(k, index, true);
        label = "ms: " + trimNumber(st.ms);
      } else if (which == "pause") {
        Keys k(body, kind, {"pause", "since"});
        st.until = Step::Until::Pause;
        st.pause = static_cast<unsigned>(whole(k.get("pause"), "pause", 1'000'000));
        if (st.pause == 0) bad(k.get("pause"), "pause counts from 1 (the first pause of 10 ms or more)");
        st.since = since(k, index, true);
        label = "pause: " + std::to_string(st.pause);
      } else if (which == "command") {
        Keys k(body, kind, {"command", "count", "since"});
        st.until = Step::Until::Command;
        st.command = static_cast<std::uint8_t>(whole(k.get("command"), "command", 0xFF));
        if (k.has("count")) st.count = static_cast<unsigned>(whole(k.get("count"), "count", 100'000'000));
        // An absent count keeps the default of 1, so 0 can come only from the file and the key is
        // there to be blamed.
        if (st.count == 0) bad(k.get("count"), "count counts from 1");
        st.since = since(k, index, true);
        label = "command: " + hex2(st.command) + ", count: " + std::to_string(st.count);
      } else if (which == "screen") {
        Keys k(body, kind, {"screen", "region", "tolerance"});
        st.until = Step::Until::Screen;
        readScreen(k, kind, "screen", st, sc);
        label = "screen: " + screenLabel(st);
      } else if (which == "text") {
        Keys k(body, kind, {"text", "font", "at", "scale", "colour", "background", "tolerance"});
        st.until = Step::Until::Text;
        label = "text: " + readText(k, kind, st);
      } else {
        Keys k(body, kind, {"console", "since"});
        st.until = Step::Until::Console;
        st.console = scalar(k.get("console"), "console");
        if (st.console.empty()) bad(k.get("console"), "console must not be empty");
        st.since = since(k, index, true);
        label = "console: \"" + st.console + "\"";
      }
      // A screen or text wait looks at the glass as it stands: no since.
      const bool glass = st.until == Step::Until::Screen || st.until == Step::Until::Text;
      // A glass wait never reads since, so the field still holds its previous-step default;
      // printing it would suggest an origin that was not asked for.
      const std::string from = glass ? std::string() : sinceLabel(st.since);
      st.label = "wait {" + label + (from.empty() ? "" : ", " + from) + "}";
      break;
    }
    case StepKind::ExpectScreen: {
      Keys k(body, kind, {"png", "region", "tolerance"});
      readScreen(k, kind, "png", st, sc);
      st.label = "expect-screen " + screenLabel(st);
      break;
    }
    case StepKind::ExpectText: {
      Keys k(body, kind, {"text", "font", "at", "scale", "colour", "background", "tolerance"});
      st.label = "expect-text " + readText(k, kind, st);
      break;
    }
    case StepKind::ExpectLink: {
      Keys k(body, kind, {"since", "bytes", "exact"});
      st.since = since(k, index);
      const YAML::Node b = k.need("bytes", kind);
      std::string err;
      // Any failure inside the byte list is reported at the line of the bytes value, with the
      // parser's own words after the key.
      auto parsed = parseLinkBytes(text(b, "bytes"), &err);
      if (!parsed) bad(b, "bytes: " + err);
      st.bytes = std::move(*parsed);
      if (k.has("exact")) st.exact = boolean(k.get("exact"), "exact");
      std::string shown;
      // At most four bytes go into the label. 'C:2A D:00 00 01 3F' is shown as "C:2A D:00 D:00
      // D:01 ..." (5 bytes, prefix), each with its own mark.
      for (std::size_t i = 0; i < st.bytes.size() && i < 4; ++i) shown += (i ? " " : "") + formatLinkByte(st.bytes[i]);
      if (st.bytes.size() > 4) shown += " ...";
      st.label = "expect-link \"" + shown + "\" (" + std::to_string(st.bytes.size()) + " byte" +
                 (st.bytes.size() == 1 ? "" : "s") + (st.exact ? ", exact)" : ", prefix)");
      break;
    }
    case StepKind::ExpectBytes: {
      Keys k(body, kind, {"since", "count"});
      st.since = since(k, index);
      // 0 is a valid count. The limit is beyond 32 bits, which is why byte_count is a 64-bit
      // field.
      st.byte_count = whole(k.need("count", kind), "count", 1'000'000'000'000);
      st.label = "expect-bytes {count: " + std::to_string(st.byte_count) + "}";
      break;
    }
    case StepKind::ExpectNoFault: {
      Keys k(body, kind, {"none"});
      st.label = "expect-no-fault";
      break;
    }
    case StepKind::ExpectFault: {
      Keys k(body, kind, {"kind"});
      if (k.has("kind")) {
        st.fault_kind = text(k.get("kind"), "kind");
        bool known = false;
        std::string list;
        // The loop runs over all kinds even after a match, because it also builds the list for the
        // error message.
        for (const std::string& f : knownFaultKinds()) {
          known = known || f == st.fault_kind;
          list += (list.empty() ? "" : ", ") + f;
        }
        if (!known) bad(k.get("kind"), "unknown fault kind '" + st.fault_kind + "' (kinds: " + list + ")");
      }
      st.label = "expect-fault" + (st.fault_kind.empty() ? std::string() : " {kind: " + st.fault_kind + "}");
      break;
    }
    case StepKind::ExpectTiming: {
      Keys k(body, kind, {"since", "fill-ratio-max", "active-ratio-max", "pause-ms"});
      st.since = since(k, index);
      if (k.has("fill-ratio-max")) st.fill_ratio_max = number(k.get("fill-ratio-max"), "fill-ratio-max");
      if (k.has("active-ratio-max")) st.active_ratio_max = number(k.get("active-ratio-max"), "active-ratio-max");
      // The two bounds are set together or not at all, so the tests further down look at the
      // minimum only. Equal bounds are accepted.
      if (k.has("pause-ms")) {
        const YAML::Node p = k.get("pause-ms");
        if (!p.IsSequence() || p.size() != 2) bad(p, "pause-ms needs [min, max]");
        st.pause_min_ms = number(p[0], "pause-ms");
        st.pause_max_ms = number(p[1], "pause-ms");
        if (*st.pause_min_ms > *st.pause_max_ms) bad(p, "pause-ms needs min <= max");
      }
      // Without at least one limit the step would have nothing to decide, so it is refused.
      if (!st.fill_ratio_max && !st.active_ratio_max && !st.pause_min_ms) {
        bad(body.IsNull() ? item : body, "expect-timing needs fill-ratio-max, active-ratio-max or pause-ms");
      }
      st.label = "expect-timing";
      if (st.fill_ratio_max) st.label += " fill <= " + trimNumber(*st.fill_ratio_max);
      if (st.active_ratio_max) st.label += " active <= " + trimNumber(*st.active_ratio_max);
      if (st.pause_min_ms) {
        st.label += " pauses in [" + trimNumber(*st.pause_min_ms) + ", " + trimNumber(*st.pause_max_ms) + "] ms";
      }
      break;
    }
    case StepKind::ExpectConsole: {
      Keys k(body, kind, {"text", "since", "at-ms"});
      st.console = scalar(k.need("text", kind), "text");
      if (st.console.empty()) bad(k.get("text"), "text must not be empty");
      st.since = since(k, index);
      // As with pause-ms, both ends are set together, and the label tests the minimum before it
      // reads the maximum.
      if (k.has("at-ms")) {
        const YAML::Node p = k.get("at-ms");
        if (!p.IsSequence() || p.size() != 2) bad(p, "at-ms needs [min, max]");
        st.at_min_ms = number(p[0], "at-ms");
        st.at_max_ms = number(p[1], "at-ms");
        if (*st.at_min_ms > *st.at_max_ms) bad(p, "at-ms needs min <= max");
      }
      const std::string from = sinceLabel(st.since);
      st.label = "expect-console \"" + st.console + "\"" + (from.empty() ? "" : " " + from) +
                 (st.at_min_ms ? " at [" + trimNumber(*st.at_min_ms) + ", " + trimNumber(*st.at_max_ms) + "] ms" : "");
      break;
    }
    case StepKind::SendUart: {
      Keys k(body, kind, {"text"});
      // Control characters are kept in the bytes to send; only the label is escaped, later in
      // parseScenario. A text of x and a carriage return is labelled "x\x0D".
      st.uart_text = scalar(k.need("text", kind), "text");
      if (st.uart_text.empty()) bad(k.get("text"), "text must not be empty");
      st.label = "send-uart \"" + st.uart_text + "\"";
      break;
    }
    case StepKind::Press:
    case StepKind::Release: {
      // Release does not list ms, so giving it there is an unknown key; the ms block below can
      // therefore only apply to a press.
      const Keys k = st.kind == StepKind::Press ? Keys(body, kind, {"button", "ms"}) : Keys(body, kind, {"button"});
      st.button = text(k.need("button", kind), "button");
      if (k.has("ms")) {
        st.hold_ms = number(k.get("ms"), "ms");
        // Zero is refused because a press without a hold time is written by leaving ms out, which
        // keeps hold_ms unset.
        if (*st.hold_ms <= 0) bad(k.get("ms"), "ms must be above 0 (the time the button is held)");
      }
      st.label = kind + " {button: " + st.button + (st.hold_ms ? ", ms: " + trimNumber(*st.hold_ms) : "") + "}";
      break;
    }
    case StepKind::ExpectPin: {
      Keys k(body, kind, {"pin", "level"});
      const std::string pin = text(k.need("pin", kind), "pin");
      // P<port>.<pin>, as the data sheet writes them: P1.0
      if (pin.size() != 4 || (pin[0] != 'P' && pin[0] != 'p') || pin[2] != '.' || pin[1] < '0' || pin[1] > '4' ||
          pin[3] < '0' || pin[3] > '7') {
        bad(k.get("pin"), "pin '" + pin + "' must be P<port>.<pin> with port 0 to 4 and pin 0 to 7, such as P1.0");
      }
      // The check above fixed the length at four with single digits in places 1 and 3, so 'P1.0'
      // gives port 1 and pin 0. A lower-case p is accepted, and the label shows it as P.
      st.pin_port = static_cast<unsigned>(pin[1] - '0');
      st.pin_number = static_cast<unsigned>(pin[3] - '0');
      const std::uint64_t level = whole(k.need("level", kind), "level", 1);
      st.level = level != 0;
      st.label = "expect-pin P" + std::to_string(st.pin_port) + "." + std::to_string(st.pin_number) + " " +
                 (st.level ? "high" : "low");
      break;
    }
    case StepKind::Screenshot: {
      Keys k(body, kind, {"name"});
      // text refuses an empty value, so looking at the first character afterwards is valid.
      st.shot_name = text(k.need("name", kind), "name");
      // The picture goes into the output folder and nowhere else.
      bool plain = st.shot_name[0] != '.';
      // No separator is in the accepted set and a leading dot is refused, so neither a folder part
      // nor '..' can get through.
      for (char c : st.shot_name) {
        plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_' || c == '.');
      }
      if (!plain) bad(k.get("name"), "screenshot name '" + st.shot_name + "' must be a plain file name (letters, digits, - _ .)");
      st.label = "screenshot " + st.shot_name;
      break;
    }
  }
  return st;
}

}  // namespace

// readStep matches kinds against these names, so they are the file format's spelling as well as
// display text. A new kind needs an entry here, in the kinds array, in the unknown step message
// and in the switch of readStep.
const char* stepKindName(StepKind k) {
  switch (k) {
    case StepKind::Wait: return "wait";
    case StepKind::ExpectScreen: return "expect-screen";
    case StepKind::ExpectText: return "expect-text";
    case StepKind::ExpectLink: return "expect-link";
    case StepKind::ExpectBytes: return "expect-bytes";
    case StepKind::ExpectNoFault: return "expect-no-fault";
    case StepKind::ExpectFault: return "expect-fault";
    case StepKind::ExpectTiming: return "expect-timing";
    case StepKind::Screenshot: return "screenshot";
    case StepKind::ExpectConsole: return "expect-console";
    case StepKind::SendUart: return "send-uart";
    case StepKind::Press: return "press";
    case StepKind::Release: return "release";
    case StepKind::ExpectPin: return "expect-pin";
  }
  return "?";
}

// The spelling matches what readText accepts, so an error message shows a name that can be copied
// into a scenario.
const char* textFontName(TextFont f) {
  switch (f) {
    case TextFont::System5x7: return "System5x7";
    case TextFont::Arial14: return "Arial_14";
    case TextFont::Font16x16: return "Font16x16";
  }
  return "?";
}

// Built once on the first call and kept until the program ends, so the returned reference stays
// valid.
const std::vector<std::string>& knownFaultKinds() {
  // Every kind sim::emu::Fault can carry, by the name report.json gives it.
  static const std::vector<std::string> kinds = [] {
    std::vector<std::string> k;
    for (sim::emu::FaultKind f : sim::emu::kAllFaultKinds) k.emplace_back(sim::emu::faultKindName(f));
    return k;
  }();
  return kinds;
}

std::optional<std::vector<LinkByte>> parseLinkBytes(std::string_view t, std::string* error) {
  std::vector<LinkByte> out;
  // Empty until the first mark is read, then carries over to bare bytes. 'C:2A D:00 01' gives
  // command 2A, data 00 and data 01.
  std::optional<bool> dc;
  std::size_t i = 0;
  auto hexval = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  while (i < t.size()) {
    if (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r' || t[i] == ',') {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < t.size() && t[j] != ' ' && t[j] != '\t' && t[j] != '\n' && t[j] != '\r' && t[j] != ',') ++j;
    std::string_view tok = t.substr(i, j - i);
    std::string_view digits = tok;
    // The length test keeps a lone 'C:' from counting as a mark with no digits; it then fails as a
    // bad byte, or as a first byte without a mark.
    if (tok.size() > 2 && tok[1] == ':' && (tok[0] == 'C' || tok[0] == 'D' || tok[0] == 'c' || tok[0] == 'd')) {
      dc = tok[0] == 'D' || tok[0] == 'd';
      digits = tok.substr(2);
    } else if (!dc) {
      *error = "the first byte needs C: or D: (got '" + std::string(tok) + "')";
      return std::nullopt;
    }
    // Exactly two hex digits are required, so 'D:0' and 'D:000' are errors. The message counts the
    // bytes from 1.
    if (digits.size() != 2 || hexval(digits[0]) < 0 || hexval(digits[1]) < 0) {
      *error = "'" + std::string(tok) + "' is not a byte such as C:2A, D:00 or 3F (byte " +
               std::to_string(out.size() + 1) + ")";
      return std::nullopt;
    }
    out.push_back(LinkByte{*dc, static_cast<std::uint8_t>(hexval(digits[0]) * 16 + hexval(digits[1]))});
    i = j;
  }
  // Reached for text made up only of blanks and commas, which the callers' test for empty text
  // does not catch.
  if (out.empty()) {
    *error = "no bytes given";
    return std::nullopt;
  }
  return out;
}

std::string formatLinkByte(LinkByte b) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%c:%02X", b.dc ? 'D' : 'C', b.byte);
  return buf;
}

// index must be below the number of steps; it is used unchecked. The wording matches the prefix
// that parseScenario gives its own errors.
std::string stepWhere(const Scenario& s, std::size_t index) {
  const Step& st = s.steps[index];
  return s.file + ":" + std::to_string(st.line) + ": step " + std::to_string(index + 1) + " (" +
         stepKindName(st.kind) + ")";
}

std::optional<Scenario> parseScenario(std::string_view body, const std::string& file, ScenarioError* error) {
  Scenario sc;
  sc.file = file;
  sc.dir = fs::path(file).parent_path().string();
  // A bare file name has no parent path; '.' keeps the joins below relative to the current folder.
  if (sc.dir.empty()) sc.dir = ".";
  sc.name = fs::path(file).stem().string();
  std::size_t step_index = 0;
  bool in_step = false;
  std::string step_kind;
  try {
    YAML::Node root;
    try {
      root = YAML::Load(std::string(body));
    } catch (const YAML::DeepRecursion& e) {
      throw Bad{e.mark.line >= 0 ? e.mark.line + 1 : 0,
                "lists and maps nested more than " + std::to_string(e.depth()) +
                    " levels deep, more than the YAML reader takes (a scenario needs five)"};
    } catch (const YAML::Exception& e) {
      throw Bad{e.mark.line >= 0 ? e.mark.line + 1 : 0, "YAML error: " + e.msg};
    }
    if (!root.IsMap()) throw Bad{root.IsDefined() ? lineOf(root) : 1, "a scenario is a map with a list of steps under 'steps:'"};
    std::set<std::string> seen;
    for (const auto& kv : root) {
      const std::string k = kv.first.IsScalar() ? kv.first.Scalar() : "?";
      // The YAML reader keeps repeated keys, and the lookup of steps below would silently use just
      // one of them.
      if (!seen.insert(k).second) bad(kv.first, "key '" + k + "' given twice");
      if (k == "name") {
        sc.name = text(kv.second, "name");
        // Several scenarios in one run write into DIR/NAME: a name is one
        // folder name, never a path.
        const bool path = sc.name == "." || sc.name == ".." || sc.name[0] == '.' ||
                          sc.name.find_first_of("/\\") != std::string::npos ||
                          std::any_of(sc.name.begin(), sc.name.end(), [](char ch) {
                            return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F;
                          });
        if (path) bad(kv.second, "name '" + sc.name + "' must be a plain name (no /, no leading dot, no control character)");
      } else if (k == "image") {
        const fs::path p(text(kv.second, "image"));
        // An absolute path is allowed here, unlike for reference pictures. A relative one is taken
        // from the scenario's folder, not from where the program was started.
        sc.image = p.is_absolute() ? p.string() : (fs::path(sc.dir) / p).lexically_normal().string();
      } else if (k == "view-madctl") {
        sc.view_madctl = static_cast<std::uint8_t>(whole(kv.second, "view-madctl", 0xFF));
      } else if (k == "time-limit-ms") {
        sc.time_limit_ms = number(kv.second, "time-limit-ms");
        if (sc.time_limit_ms <= 0 || sc.time_limit_ms > 1e9) bad(kv.second, "time-limit-ms needs a number of milliseconds above 0, at most 1e9");
      } else if (k == "idle-limit-ms") {
        sc.idle_limit_ms = whole(kv.second, "idle-limit-ms", 1'000'000'000);
      } else if (k == "engine") {
        sc.engine = text(kv.second, "engine");
        if (sc.engine != "interp" && sc.engine != "unicorn") bad(kv.second, "engine needs 'interp' or 'unicorn'");
      } else if (k == "steps") {
        // Only the shape is checked here. Steps are read after this loop, so a bad top-level key
        // is reported before any step, wherever it stands in the file.
        if (!kv.second.IsSequence() || kv.second.size() == 0) bad(kv.second, "steps needs a list of one step or more");
      } else {
        bad(kv.first, "unknown key '" + k + "' (a scenario takes name, image, view-madctl, time-limit-ms, idle-limit-ms, engine, steps)");
      }
    }
    const YAML::Node steps = root["steps"];
    if (!steps.IsDefined()) throw Bad{1, "the scenario has no 'steps:' list"};
    // From here on, errors carry a step number. step_index goes up only after a step was read, so
    // in the handlers it still names the one that failed.
    in_step = true;
    for (const auto& item : steps) {
      // Noted before readStep so that the message can name the step even when its kind is unknown.
      // An item with an unexpected shape leaves it empty, and the brackets are then left out.
      step_kind = item.IsScalar() ? item.Scalar()
                  : item.IsMap() && item.size() == 1 && item.begin()->first.IsScalar() ? item.begin()->first.Scalar()
                                                                                         : std::string();
      sc.steps.push_back(readStep(item, sc, step_index));
      // Escaped once here, so every later user of the label gets a single line.
      sc.steps.back().label = oneLine(sc.steps.back().label);
      ++step_index;
    }
  } catch (const Bad& b) {
    std::string where = file + ":" + std::to_string(b.line) + ": ";
    if (in_step) {
      where += "step " + std::to_string(step_index + 1) + (step_kind.empty() ? "" : " (" + step_kind + ")") + ": ";
    }
    error->message = oneLine(where + b.message);
    return std::nullopt;
  } catch (const YAML::Exception& e) {
    // Covers errors that yaml-cpp throws while nodes are being read, after loading succeeded. An
    // exception without a position has line -1 and is shown as 0.
    error->message = oneLine(file + ":" + std::to_string(e.mark.line + 1) + ": " +
                             (in_step ? "step " + std::to_string(step_index + 1) + ": " : std::string()) + e.msg);
    return std::nullopt;
  }
  return sc;
}

std::optional<Scenario> loadScenario(const std::string& file, ScenarioError* error) {
  std::vector<std::uint8_t> bytes;
  std::string why;
  if (!readInputFile(file, kMaxScenarioFileBytes, &bytes, &why)) {
    // No line number, since the text was never read.
    error->message = oneLine(file + ": " + why);
    return std::nullopt;
  }
  // The view refers to bytes, which lives until the call returns; parseScenario copies the text
  // for the YAML reader.
  return parseScenario(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), file, error);
}

}  // namespace sim::scenario
