// UTF-8 text turned into Font16x16's code page at compile time: the same
// bytes as the escaped Windows-1251 form (a character the table lacks is a
// compile error, tested by cp1251_missing_glyph.cpp).
#include <gtest/gtest.h>

#include <string>

#include "drivers/tft/cp1251.h"

namespace {

template <std::size_t N>
std::string bytes(const cp1251::Bytes<N>& b) {
  return std::string(b.data, N - 1);
}

TEST(Cp1251, Utf8GivesTheEscapedBytes) {
  struct Case {
    std::string utf8_result, escaped;
  };
  const Case cases[] = {
      {bytes(cp1251::text<u8"The Quick Brown Fox!!">()), "The Quick Brown Fox!!"},
      {bytes(cp1251::text<u8"Привет, мир!">()), "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0!"},
      // The ends of both ranges: space and 'z', А (U+0410) and я (U+044F).
      {bytes(cp1251::text<u8" zАя">()), " z\xC0\xFF"},
      {bytes(cp1251::text<u8"ЖЖ">()), "\xC6\xC6"},
      {bytes(cp1251::text<u8"">()), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.utf8_result, c.escaped);
  // Zero-terminated, one byte per character.
  constexpr auto t = cp1251::text<u8"Жук">();
  static_assert(sizeof t.data == 4 && t.data[3] == '\0');
}

}  // namespace
