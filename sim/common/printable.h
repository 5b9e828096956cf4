// Text taken from a file (a section or symbol name, a function name from a
// call graph) put into a message or a report: every byte that is not plain
// printable ASCII becomes \xNN, and a backslash \\, so a name holding a line
// end or a terminal escape can neither split a one-line message nor reach
// the terminal. Plain names come out unchanged.
#ifndef SIM_COMMON_PRINTABLE_H
#define SIM_COMMON_PRINTABLE_H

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

}  // namespace sim

#endif  // SIM_COMMON_PRINTABLE_H
