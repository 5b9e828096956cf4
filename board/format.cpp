// board_format: the firmware's printf (format.h). Freestanding: no C
// library call, no static data written, no 64-bit division (the M0 has no
// divide instruction; 32-bit division by a constant base is what libgcc's
// helper does least badly, and only %d %u %o pull it in).
#include "board/format.h"

#include <stdint.h>

namespace {

struct Out {
  board_put_fn put;
  void* context;
  size_t count;

  void emit(char c) {
    put(c, context);
    ++count;
  }
  void repeat(char c, int n) {
    for (; n > 0; --n) emit(c);
  }
};

// Enough for a 32-bit value in octal and a 64-bit pointer in hex.
constexpr int kDigits = 22;

struct Conversion {
  bool left = false;
  bool zero = false;
  bool plus = false;
  bool space = false;
  int width = 0;
  int precision = -1;  // none given
};

// Digits of value in base, least significant first, into digits[]; returns
// how many (at least one: 0 is "0").
int toDigits(uint32_t value, uint32_t base, bool upper, char (&digits)[kDigits]) {
  const char* const set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  int n = 0;
  do {
    digits[n++] = set[value % base];
    value /= base;
  } while (value != 0);
  return n;
}

// A number with its sign or prefix (its length given: a loop that counts
// it would become a call of the C library's strlen), padded as the flags say. digits[] is
// least significant first.
void number(Out& out, const Conversion& conv, const char* prefix, int prefixLength, const char* digits, int n) {
  // An explicit precision of 0 prints no digit for the value 0 (as printf).
  if (conv.precision == 0 && n == 1 && digits[0] == '0') n = 0;
  const int zeros = conv.precision > n ? conv.precision - n : 0;
  const int length = prefixLength + zeros + n;
  const int pad = conv.width > length ? conv.width - length : 0;
  // '0' pads between the sign and the digits, unless a precision is given.
  const bool zeroPad = conv.zero && !conv.left && conv.precision < 0;
  if (!conv.left && !zeroPad) out.repeat(' ', pad);
  for (int i = 0; i < prefixLength; ++i) out.emit(prefix[i]);
  if (zeroPad) out.repeat('0', pad);
  out.repeat('0', zeros);
  while (n > 0) out.emit(digits[--n]);
  if (conv.left) out.repeat(' ', pad);
}

void text(Out& out, const Conversion& conv, const char* s) {
  if (s == nullptr) s = "(null)";
  int n = 0;
  while (s[n] != '\0' && (conv.precision < 0 || n < conv.precision)) ++n;
  const int pad = conv.width > n ? conv.width - n : 0;
  if (!conv.left) out.repeat(' ', pad);
  for (int i = 0; i < n; ++i) out.emit(s[i]);
  if (conv.left) out.repeat(' ', pad);
}

// Reads a width or precision: digits or '*' (an int argument).
int amount(const char*& f, va_list& args, bool& negative) {
  negative = false;
  if (*f == '*') {
    ++f;
    const int value = va_arg(args, int);
    if (value < 0) {
      negative = true;
      return value == INT32_MIN ? INT32_MAX : -value;
    }
    return value;
  }
  int value = 0;
  while (*f >= '0' && *f <= '9') {
    // A width beyond any buffer is kept at a bound rather than overflowing.
    if (value < 100000) value = value * 10 + (*f - '0');
    ++f;
  }
  return value;
}

}  // namespace

extern "C" size_t board_vformat(board_put_fn put, void* context, const char* format, va_list ap) {
  Out out{put, context, 0};
  va_list args;
  va_copy(args, ap);
  const char* f = format;
  while (*f != '\0') {
    if (*f != '%') {
      out.emit(*f++);
      continue;
    }
    const char* const start = f++;
    Conversion conv;
    for (;; ++f) {
      if (*f == '-') conv.left = true;
      else if (*f == '0') conv.zero = true;
      else if (*f == '+') conv.plus = true;
      else if (*f == ' ') conv.space = true;
      else break;
    }
    bool negative = false;
    conv.width = amount(f, args, negative);
    if (negative) conv.left = true;  // a negative '*' width left-justifies
    if (*f == '.') {
      ++f;
      conv.precision = amount(f, args, negative);
      if (negative) conv.precision = -1;  // a negative '*' precision is none
    }
    int longs = 0;
    while (*f == 'h') ++f;  // short and char arrive as int anyway
    while (*f == 'l') {
      ++longs;
      ++f;
    }
    const char conversion = *f;
    if (longs > 1 || conversion == '\0') {
      // Not supported (long long) or cut off: shown as written.
      for (const char* c = start; c != f; ++c) out.emit(*c);
      continue;
    }
    ++f;
    char digits[kDigits];
    switch (conversion) {
      case 'd':
      case 'i': {
        const long value = longs != 0 ? va_arg(args, long) : va_arg(args, int);
        const int32_t v = static_cast<int32_t>(value);
        const uint32_t magnitude = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
        const char* sign = v < 0 ? "-" : conv.plus ? "+" : conv.space ? " " : "";
        number(out, conv, sign, sign[0] != '\0' ? 1 : 0, digits, toDigits(magnitude, 10, false, digits));
        break;
      }
      case 'u':
      case 'x':
      case 'X':
      case 'o': {
        const unsigned long value = longs != 0 ? va_arg(args, unsigned long) : va_arg(args, unsigned);
        const uint32_t base = conversion == 'u' ? 10 : conversion == 'o' ? 8 : 16;
        number(out, conv, "", 0, digits,
               toDigits(static_cast<uint32_t>(value), base, conversion == 'X', digits));
        break;
      }
      case 'p': {
        uintptr_t value = reinterpret_cast<uintptr_t>(va_arg(args, void*));
        int n = 0;
        for (unsigned i = 0; i < 2 * sizeof value; ++i, value >>= 4) {
          digits[n++] = "0123456789abcdef"[value & 0xF];
        }
        Conversion plain = conv;
        plain.zero = false;
        plain.precision = -1;
        number(out, plain, "0x", 2, digits, n);
        break;
      }
      case 'c': {
        const char c = static_cast<char>(va_arg(args, int));
        const int pad = conv.width > 1 ? conv.width - 1 : 0;
        if (!conv.left) out.repeat(' ', pad);
        out.emit(c);
        if (conv.left) out.repeat(' ', pad);
        break;
      }
      case 's':
        text(out, conv, va_arg(args, const char*));
        break;
      case '%':
        out.emit('%');
        break;
      default:
        for (const char* c = start; c != f; ++c) out.emit(*c);
        break;
    }
  }
  va_end(args);
  return out.count;
}

extern "C" size_t board_format_to(board_put_fn put, void* context, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const size_t n = board_vformat(put, context, format, args);
  va_end(args);
  return n;
}

namespace {

struct Buffer {
  char* at;
  size_t room;  // characters that still fit before the NUL
};

void intoBuffer(char c, void* context) {
  Buffer& b = *static_cast<Buffer*>(context);
  if (b.room > 0) {
    *b.at++ = c;
    --b.room;
  }
}

}  // namespace

extern "C" size_t board_vsformat(char* buffer, size_t size, const char* format, va_list args) {
  Buffer b{buffer, size > 0 ? size - 1 : 0};
  const size_t n = board_vformat(intoBuffer, &b, format, args);
  if (size > 0) *b.at = '\0';
  return n;
}

extern "C" size_t board_sformat(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const size_t n = board_vsformat(buffer, size, format, args);
  va_end(args);
  return n;
}
