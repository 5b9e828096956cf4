// Hex numbers as the host tools print them: upper case, zero-padded.
// Messages name addresses and bytes with a "0x" prefix; file formats
// (.cyacd, Intel HEX) want the bare digits.
#ifndef SIM_COMMON_HEX_H
#define SIM_COMMON_HEX_H

#include <cstdint>
#include <cstdio>
#include <string>

namespace sim {

// At least `digits` digits; a larger value keeps all of its digits.
inline std::string hexDigits(std::uint64_t v, int digits) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%0*llX", digits, static_cast<unsigned long long>(v));
  return buf;
}

inline std::string hex(std::uint64_t v, int digits = 4) { return "0x" + hexDigits(v, digits); }
inline std::string hex2(std::uint64_t v) { return hex(v & 0xFFu, 2); }  // a byte
inline std::string hex4(std::uint64_t v) { return hex(v, 4); }
inline std::string hex8(std::uint64_t v) { return hex(v, 8); }           // an address

}  // namespace sim

#endif  // SIM_COMMON_HEX_H
