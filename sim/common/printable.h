// Text taken from a file (a section or symbol name, a function name from a
// call graph) put into a message or a report: every byte that is not plain
// printable ASCII becomes \xNN, and a backslash \\, so a name holding a line
// end or a terminal escape can neither split a one-line message nor reach
// the terminal. Plain names come out unchanged.
#ifndef SIM_COMMON_PRINTABLE_H
#define SIM_COMMON_PRINTABLE_H

#include <cstdint>
#include <string>
#include <string_view>

namespace sim {

inline std::string printable(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c >= 0x7F) {
      out += "\\x";
      out += kDigits[c >> 4];
      out += kDigits[c & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

// Text a program wrote for a person (its console) put on a terminal or in a
// file: well-formed UTF-8 and tabs stay as they are, every control
// character (C0, DEL, and the C1 range U+0080..U+009F, which a terminal may
// take as CSI or OSC) and every byte that is not part of a well-formed
// sequence becomes \xNN. Escape sequences, window titles, clipboard writes
// and the alternate screen thus show as text instead of acting.
inline std::string printableUtf8(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  auto escape = [&](unsigned char c) {
    out += "\\x";
    out += kDigits[c >> 4];
    out += kDigits[c & 0xF];
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if ((c < 0x20 && c != '\t') || c == 0x7F) {
        escape(c);
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    // The length and smallest code point of a sequence starting with c.
    const std::size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    std::uint32_t cp = len == 2 ? c & 0x1Fu : len == 3 ? c & 0x0Fu : c & 0x07u;
    bool ok = len != 0 && i + len <= text.size();
    for (std::size_t k = 1; ok && k < len; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      ok = (b & 0xC0) == 0x80;
      cp = (cp << 6) | (b & 0x3Fu);
    }
    const std::uint32_t least = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
    ok = ok && cp >= least && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF) && !(cp >= 0x80 && cp <= 0x9F);
    if (!ok) {
      escape(c);
      ++i;
      continue;
    }
    out.append(text.substr(i, len));
    i += len;
  }
  return out;
}

}  // namespace sim

#endif  // SIM_COMMON_PRINTABLE_H
