// Text for the 8x16 glyph table, written in UTF-8 in the source and turned
// into the table's code page at compile time:
//
//   constinit auto Text = cp1251::text<u8"Привет, мир">();   // writable
//   constexpr auto kTitle = cp1251::text<u8"TFT Testing...">();
//   TFT_DrawString(kTitle.data, ...);
//
// Font16x16 has glyphs for printable ASCII from space to 'z' (codes 0x20 to
// 0x7A, the same bytes) and for the 64 Cyrillic letters А..я of the
// Windows-1251 code page (U+0410..U+044F become 0xC0..0xFF). Any other
// character, Ё and ё included, is a compile error whose message names it:
// "character_not_in_Font16x16<'U', '+', '0', '4', '0', '1'>", and every
// other one the text lacks after it in the same message, so one build shows
// them all ("... '1', ' ', 'U', '+', '2', '0', 'A', 'C'>" for Ё and €; the
// first 16 different ones). Malformed UTF-8 is a compile error too
// ("U+FFFFFFFF"). The result is a zero-terminated byte array.
#ifndef TEXTDEMO_CP1251_H
#define TEXTDEMO_CP1251_H

#include <stddef.h>
#include <stdint.h>

namespace cp1251 {

// A UTF-8 string literal as a template argument.
template <size_t N>
struct Utf8 {
  char8_t units[N]{};
  consteval Utf8(const char8_t (&s)[N]) {
    for (size_t i = 0; i < N; ++i) units[i] = s[i];
  }
};

// The zero-terminated bytes in the glyph table's code page.
template <size_t N>
struct Bytes {
  char data[N];
};

namespace detail {

inline constexpr char32_t kBad = 0xFFFFFFFF;

struct Decoded {
  char32_t code;
  size_t length;  // code units taken
};

template <size_t N>
constexpr Decoded decode(const Utf8<N>& s, size_t at) {
  const unsigned b0 = s.units[at];
  auto cont = [&](size_t k) -> unsigned {
    if (at + k >= N - 1) return 0x100;
    const unsigned b = s.units[at + k];
    return (b & 0xC0) == 0x80 ? (b & 0x3F) : 0x100;
  };
  if (b0 < 0x80) return {b0, 1};
  if ((b0 & 0xE0) == 0xC0) {
    const unsigned c1 = cont(1);
    return c1 > 0x3F || b0 < 0xC2 ? Decoded{kBad, 1} : Decoded{((b0 & 0x1F) << 6) | c1, 2};
  }
  if ((b0 & 0xF0) == 0xE0) {
    const unsigned c1 = cont(1), c2 = cont(2);
    return c1 > 0x3F || c2 > 0x3F ? Decoded{kBad, 1} : Decoded{((b0 & 0x0F) << 12) | (c1 << 6) | c2, 3};
  }
  if ((b0 & 0xF8) == 0xF0) {
    const unsigned c1 = cont(1), c2 = cont(2), c3 = cont(3);
    return c1 > 0x3F || c2 > 0x3F || c3 > 0x3F ? Decoded{kBad, 1}
                                              : Decoded{((b0 & 0x07) << 18) | (c1 << 12) | (c2 << 6) | c3, 4};
  }
  return {kBad, 1};
}

// The table's code for a character, or -1 when the table has no glyph for it.
constexpr int codeOf(char32_t c) {
  if (c >= 0x20 && c <= 0x7A) return static_cast<int>(c);
  if (c >= 0x410 && c <= 0x44F) return static_cast<int>(c - 0x410 + 0xC0);
  return -1;
}

template <size_t N>
constexpr size_t length(const Utf8<N>& s) {
  size_t n = 0;
  for (size_t at = 0; at < N - 1; at += decode(s, at).length) ++n;
  return n;
}

// The characters without a glyph (kBad for malformed UTF-8), each once, in
// the order they first appear; at most kListed of them.
inline constexpr size_t kListed = 16;

struct Missing {
  char32_t codes[kListed]{};
  size_t count = 0;
};

template <size_t N>
constexpr Missing missing(const Utf8<N>& s) {
  Missing m;
  for (size_t at = 0; at < N - 1;) {
    const Decoded d = decode(s, at);
    at += d.length;
    if (d.code != kBad && codeOf(d.code) >= 0) continue;
    bool seen = false;
    for (size_t i = 0; i < m.count; ++i) seen = seen || m.codes[i] == d.code;
    if (!seen && m.count < kListed) m.codes[m.count++] = d.code;
  }
  return m;
}

// "U+0401" (eight hex digits above U+FFFF), one space between entries.
constexpr size_t entryLength(char32_t c) { return static_cast<unsigned>(c) > 0xFFFF ? 10 : 6; }

template <size_t N>
constexpr size_t missingTextLength(const Utf8<N>& s) {
  const Missing m = missing(s);
  size_t n = 0;
  for (size_t i = 0; i < m.count; ++i) n += (i > 0 ? 1 : 0) + entryLength(m.codes[i]);
  return n;
}

constexpr char hexDigit(unsigned v) { return static_cast<char>(v < 10 ? '0' + v : 'A' + v - 10); }

}  // namespace detail

// Instantiated only for characters the table lacks: the compiler's message
// carries their code points, "U+0401 U+20AC"; malformed UTF-8 shows as
// "U+FFFFFFFF".
template <char U, char Plus, char... Hex>
struct character_not_in_Font16x16 {
  static_assert(U != 'U', "this text has characters that Font16x16 has no glyph for (their code points are above)");
};

namespace detail {

template <size_t L>
struct MissingText {
  char text[L + 1]{};
};

template <size_t L, size_t N>
constexpr MissingText<L> missingText(const Utf8<N>& s) {
  const Missing m = missing(s);
  MissingText<L> out;
  size_t n = 0;
  for (size_t i = 0; i < m.count; ++i) {
    if (i > 0) out.text[n++] = ' ';
    const unsigned v = static_cast<unsigned>(m.codes[i]);
    out.text[n++] = 'U';
    out.text[n++] = '+';
    for (int shift = v > 0xFFFF ? 28 : 12; shift >= 0; shift -= 4) out.text[n++] = hexDigit(v >> shift & 15);
  }
  return out;
}

template <size_t... I>
struct Indices {};
template <size_t N, size_t... I>
struct MakeIndices : MakeIndices<N - 1, N - 1, I...> {};
template <size_t... I>
struct MakeIndices<0, I...> {
  using type = Indices<I...>;
};

// Names every character of the list in one instantiation (one message).
template <Utf8 S, size_t... I>
consteval bool report(Indices<I...>) {
  constexpr MissingText<sizeof...(I)> list = missingText<sizeof...(I)>(S);
  character_not_in_Font16x16<list.text[I]...> missing{};
  (void)missing;
  return false;
}

template <Utf8 S>
consteval bool checkCharacters() {
  constexpr size_t length = missingTextLength(S);
  if constexpr (length != 0) {
    return report<S>(typename MakeIndices<length>::type{});
  } else {
    return true;
  }
}

}  // namespace detail

template <Utf8 S>
consteval Bytes<detail::length(S) + 1> text() {
  static_assert(detail::checkCharacters<S>());
  Bytes<detail::length(S) + 1> out{};
  size_t n = 0;
  for (size_t at = 0; at < sizeof S.units - 1;) {
    const detail::Decoded d = detail::decode(S, at);
    out.data[n++] = static_cast<char>(detail::codeOf(d.code));
    at += d.length;
  }
  out.data[n] = '\0';
  return out;
}

}  // namespace cp1251

#endif  // TEXTDEMO_CP1251_H
