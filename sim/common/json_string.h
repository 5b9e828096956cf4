// A string put into a JSON document: the quote and the backslash escaped,
// every C0 control byte as \u00XX, and well-formed UTF-8 kept as it is. A
// byte that is not part of a well-formed sequence (the firmware's console,
// a symbol or section name read from an image: nothing says they are
// UTF-8) becomes U+FFFD, the replacement character, as \ufffd: JSON text is
// UTF-8 (RFC 8259, section 8.1), and one stray byte would make the whole
// document unreadable to a strict reader.
#ifndef SIM_COMMON_JSON_STRING_H
#define SIM_COMMON_JSON_STRING_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace sim {

// The length of the well-formed UTF-8 sequence at text[i] (1 to 4), or 0
// when the bytes there are not one: a stray continuation byte, a lead byte
// without its continuations, an overlong form, a surrogate half or a code
// point past U+10FFFF (RFC 3629, section 4).
inline std::size_t utf8SequenceAt(std::string_view text, std::size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) return 1;
  const std::size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  if (len == 0 || i + len > text.size()) return 0;
  std::uint32_t cp = len == 2 ? c & 0x1Fu : len == 3 ? c & 0x0Fu : c & 0x07u;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3Fu);
  }
  const std::uint32_t least = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

inline std::string jsonString(std::string_view s) {
  std::string o = "\"";
  o.reserve(s.size() + 2);
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      o += '\\';
      o += c;
      ++i;
    } else if (u < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(u));
      o += buf;
      ++i;
    } else if (u < 0x80) {
      o += c;
      ++i;
    } else if (const std::size_t len = utf8SequenceAt(s, i); len != 0) {
      o.append(s.substr(i, len));
      i += len;
    } else {
      o += "\\ufffd";
      ++i;
    }
  }
  return o + "\"";
}

}  // namespace sim

#endif  // SIM_COMMON_JSON_STRING_H
