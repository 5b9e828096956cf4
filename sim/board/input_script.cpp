/*
 * Turns a script's text into a list of timed button and serial events, one line at a time. Each
 * line is split into a time, an event word and the untouched remainder, which the event's own
 * branch then parses. The helpers report failure through an empty optional, and the first bad line
 * ends the parse with its number in the message, so a caller gets the whole list or none of it.
 */
#include "sim/board/input_script.h"

#include <cmath>

#include "sim/board/board_description.h"

namespace sim::emu {
namespace {

bool isButton(const std::string& name) {
  for (const ButtonWire& b : displayBoard().buttons) {
    if (name == b.name) return true;
  }
  return false;
}

std::string buttonList() {
  std::string names;
  for (const ButtonWire& b : displayBoard().buttons) names += (names.empty() ? "" : ", ") + b.name;
  return names;
}

// Milliseconds as decimal digits with at most one point; up to a day.
std::optional<Cycles> milliseconds(std::string_view s) {
  // The length cap bounds the work and keeps the number within what a double can hold.
  if (s.empty() || s.size() > 20) return std::nullopt;
  // scale is 0 until the point is seen, then the weight of the last decimal: "1.25" goes 1, then 1
  // + 2 * 0.1, then 1.2 + 5 * 0.01.
  double v = 0, scale = 0;
  for (char c : s) {
    if (c == '.') {
      if (scale != 0) return std::nullopt;
      scale = 1;
    } else if (c >= '0' && c <= '9') {
      if (scale != 0) {
        scale /= 10;
        v += (c - '0') * scale;
      } else {
        v = v * 10 + (c - '0');
      }
    } else {
      return std::nullopt;
    }
  }
  // A lone point has no digit and is refused, while "5." and ".5" pass.
  if (s == "." || v > 86'400'000) return std::nullopt;
  // Rounds to the nearest cycle, since most decimal fractions are inexact in a double and
  // truncation could lose a cycle.
  return static_cast<Cycles>(std::llround(v * static_cast<double>(kCyclesPerMs)));
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A double-quoted text with C escapes, the whole rest of the line.
std::optional<std::string> quoted(std::string_view s, std::string* why) {
  // The size test comes first because a single quote character would pass as both front and back.
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') {
    *why = "uart takes a text in double quotes, such as \"t\\r\\n\"";
    return std::nullopt;
  }
  std::string out;
  for (std::size_t i = 1; i + 1 < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      *why = "a \" inside the text needs a backslash";
      return std::nullopt;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    // The last character is the closing quote, so a backslash just before it has nothing to
    // escape.
    if (i + 2 >= s.size()) {
      *why = "the text ends in a lone backslash";
      return std::nullopt;
    }
    c = s[++i];
    switch (c) {
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case 'x': {
        // i is on the x here; both digits must lie before the closing quote, and a missing one
        // counts as -1. For \x41 the result is 4 * 16 + 1 = 65, the letter A.
        const int hi = i + 1 < s.size() - 1 ? hexDigit(s[i + 1]) : -1;
        const int lo = i + 2 < s.size() - 1 ? hexDigit(s[i + 2]) : -1;
        if (hi < 0 || lo < 0) {
          *why = "\\x needs two hex digits";
          return std::nullopt;
        }
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        break;
      }
      default: *why = std::string("unknown escape \\") + c + " (\\r \\n \\t \\\\ \\\" \\xNN)"; return std::nullopt;
    }
  }
  if (out.empty()) {
    *why = "uart needs at least one byte";
    return std::nullopt;
  }
  return out;
}

// Splits off up to max words and leaves the remainder in rest, trimmed at both ends. Trimming a
// carriage return there lets a quoted text from a CRLF file still end in its quote. The results
// are views into line, not copies.
std::vector<std::string_view> words(std::string_view line, std::size_t max, std::string_view* rest) {
  std::vector<std::string_view> w;
  std::size_t i = 0;
  while (w.size() < max) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
    w.push_back(line.substr(i, j - i));
    i = j;
  }
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  std::size_t end = line.size();
  while (end > i && (line[end - 1] == ' ' || line[end - 1] == '\t' || line[end - 1] == '\r')) --end;
  *rest = line.substr(i, end - i);
  return w;
}

}  // namespace

std::optional<std::vector<InputEvent>> parseInputScript(std::string_view text, std::string* error) {
  std::vector<InputEvent> events;
  std::size_t line_no = 0;
  std::size_t at = 0;
  // at may equal the size, which gives one last empty line after a final newline; without a
  // newline at becomes size + 1 and ends the loop.
  while (at <= text.size()) {
    const std::size_t nl = text.find('\n', at);
    std::string_view line = text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
    at = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    ++line_no;
    auto fail = [&](const std::string& what) {
      *error = std::to_string(line_no) + ": " + what;
      return std::nullopt;
    };
    std::string_view rest;
    // Only two words are split off, because a uart text may contain spaces that must survive.
    const auto w = words(line, 2, &rest);
    if (w.empty() || w[0][0] == '#') continue;
    const auto t = milliseconds(w[0]);
    if (!t) return fail("'" + std::string(w[0]) + "' is not a time in milliseconds (digits, one point, up to a day)");
    if (w.size() < 2) return fail("a time needs an event after it: press, release or uart");
    InputEvent e;
    e.at = *t;
    if (w[1] == "uart") {
      std::string why;
      const auto bytes = quoted(rest, &why);
      if (!bytes) return fail(why);
      e.kind = InputEvent::Kind::Uart;
      e.bytes = *bytes;
    } else if (w[1] == "press" || w[1] == "release") {
      std::string_view more;
      const auto args = words(rest, 3, &more);
      if (args.empty()) return fail(std::string(w[1]) + " needs a button (" + buttonList() + ")");
      e.kind = w[1] == "press" ? InputEvent::Kind::Press : InputEvent::Kind::Release;
      e.button = std::string(args[0]);
      if (!isButton(e.button)) return fail("the board has no button '" + e.button + "' (its buttons: " + buttonList() + ")");
      if (args.size() > 1 && args[1][0] == '#') {
        // a comment after the event
      } else if (args.size() > 1) {
        if (e.kind == InputEvent::Kind::Release) return fail("release takes only the button");
        const auto hold = milliseconds(args[1]);
        // The test for 0 is made on cycles, so a hold too short to round up to one cycle is
        // refused too.
        if (!hold || *hold == 0) return fail("'" + std::string(args[1]) + "' is not a hold time in milliseconds above 0");
        e.hold = *hold;
        if (args.size() > 2 && args[2][0] != '#') return fail("unexpected '" + std::string(args[2]) + "' after the hold time");
      }
      if (args.size() == 3 && args[2][0] != '#' && !more.empty() && more[0] != '#') {
        return fail("unexpected text after the event");
      }
    } else {
      return fail("unknown event '" + std::string(w[1]) + "' (press, release, uart)");
    }
    // Events stay in the order of the script; nothing here sorts them by time.
    events.push_back(std::move(e));
  }
  return events;
}

}  // namespace sim::emu
