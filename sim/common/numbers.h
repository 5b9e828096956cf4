// Numbers from command lines, read strictly: the whole text must be the
// number (no sign, blank or trailing junk), it must fit the range the option
// allows, and a time must be a finite positive value. What does not fit is
// refused, never wrapped, truncated or taken as "no limit".
#ifndef SIM_COMMON_NUMBERS_H
#define SIM_COMMON_NUMBERS_H

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace sim {

// Decimal digits, or 0x followed by hex digits; nullopt outside [min, max].
inline std::optional<std::uint64_t> parseWhole(std::string_view text, std::uint64_t min, std::uint64_t max) {
  unsigned base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    unsigned d = 0;
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      d = static_cast<unsigned>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      d = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    if (v > (UINT64_MAX - d) / base) return std::nullopt;  // would overflow
    v = v * base + d;
  }
  if (v < min || v > max) return std::nullopt;
  return v;
}

// A decimal number such as 12, 0.5 or 2e3; nullopt unless finite and in
// [min, max] (min > 0 refuses zero and anything below it).
inline std::optional<double> parseDecimal(std::string_view text, double min, double max) {
  if (text.empty() || text.size() > 64) return std::nullopt;
  for (char c : text) {
    const bool ok = (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '-' || c == '+';
    if (!ok) return std::nullopt;  // no "nan", "inf", hex floats or blanks
  }
  if (text[0] == '-' || text[0] == '+') return std::nullopt;
  char buf[72];
  text.copy(buf, text.size());
  buf[text.size()] = '\0';
  char* end = nullptr;
  const double v = std::strtod(buf, &end);
  if (end != buf + text.size() || !std::isfinite(v) || v < min || v > max) return std::nullopt;
  return v;
}

}  // namespace sim

#endif  // SIM_COMMON_NUMBERS_H
