// The firmware's printf (board/format.h): each case written out by hand from
// what the conversion means, then the same formats against the C library's
// snprintf where the two must agree.
#include "board/format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// The attribute says that the format is parameter 1 and its arguments begin at 2, so the compiler
// checks the calls. Each call also checks the returned count against the text, whatever the case
// is about.
__attribute__((format(printf, 1, 2))) std::string format(const char* f, ...) {
  char buffer[256];
  va_list args;
  va_start(args, f);
  const size_t n = board_vsformat(buffer, sizeof buffer, f, args);
  va_end(args);
  // The count is that of the full text even when the buffer cuts it, so a count below the size
  // shows that nothing was lost.
  EXPECT_LT(n, sizeof buffer);
  // The string ends at the first NUL, so a format that puts a NUL character cannot go through
  // here; the sink test covers that.
  EXPECT_EQ(n, std::string(buffer).size());
  return buffer;
}

// Formats the compiler would question (on purpose: what the board does
// with them is the point).
std::string unchecked(const char* f, ...) {
  char buffer[128];
  va_list args;
  va_start(args, f);
  board_vsformat(buffer, sizeof buffer, f, args);
  va_end(args);
  return buffer;
}

// The text is made while the table is being filled, and got is a std::string, so the comparison is
// of characters, not of pointers.
struct Case {
  const char* name;
  std::string got;
  const char* expected;
};

// The formats are literals at each call, so the compiler checks their
// arguments (format attribute) as it does for a call in the firmware.
TEST(BoardFormat, ConversionsWrittenOutByHand) {
  // Some rows have no counterpart in the comparison with snprintf: a null %s is undefined in C,
  // and the look of %p is left to the library. The board gives a pointer all its digits, 16 on a
  // 64-bit host and 8 on a 32-bit one. INT32_MIN is here because its magnitude, 2147483648, does
  // not fit an int.
  const Case cases[] = {
      {"plain text", format("hello"), "hello"},
      {"empty", format("%s", ""), ""},
      {"percent", format("100%%"), "100%"},
      {"zero", format("%d", 0), "0"},
      {"negative", format("%d", -42), "-42"},
      {"int minimum", format("%d", INT32_MIN), "-2147483648"},
      {"int maximum", format("%i", INT32_MAX), "2147483647"},
      {"unsigned maximum", format("%u", 4294967295u), "4294967295"},
      {"hex lower", format("%x", 0xBEEFu), "beef"},
      {"hex upper", format("%X", 0xBEEFu), "BEEF"},
      {"hex all bits", format("%x", 0xFFFFFFFFu), "ffffffff"},
      {"octal", format("%o", 8u), "10"},
      {"char", format("[%c]", 'A'), "[A]"},
      {"string", format("<%s>", "ab"), "<ab>"},
      {"null string", unchecked("%s", static_cast<const char*>(nullptr)), "(null)"},
      {"width right", format("[%5d]", 42), "[   42]"},
      {"width left", format("[%-5d]", 42), "[42   ]"},
      {"zero pad", format("[%05d]", -42), "[-0042]"},
      {"zero pad hex", format("0x%08x", 0x2Cu), "0x0000002c"},
      {"width narrower than number", format("[%2d]", 12345), "[12345]"},
      {"star width", format("[%*d]", 4, 7), "[   7]"},
      {"negative star width left-justifies", format("[%*d]", -4, 7), "[7   ]"},
      {"precision of a number", format("[%.3d]", 7), "[007]"},
      {"precision beats zero flag", unchecked("[%06.3d]", 7), "[   007]"},
      {"precision 0 of 0", format("[%.0d]", 0), "[]"},
      {"precision of a string", format("[%.2s]", "abcdef"), "[ab]"},
      {"star precision", format("[%.*s]", 3, "abcdef"), "[abc]"},
      {"string width", format("[%4s|%-4s]", "ab", "cd"), "[  ab|cd  ]"},
      {"char width", format("[%3c]", 'x'), "[  x]"},
      {"plus sign", format("%+d %+d", 5, -5), "+5 -5"},
      {"space sign", format("% d", 5), " 5"},
      {"long", format("%ld", -70000L), "-70000"},
      {"unsigned long hex", format("%lx", 0xABCDEFUL), "abcdef"},
      {"short", format("%hd", static_cast<short>(-3)), "-3"},
      {"char-sized", format("%hhu", static_cast<unsigned char>(200)), "200"},
      {"several", format("x=%u y=%u %s", 10u, 20u, "ok"), "x=10 y=20 ok"},
      {"pointer", format("%p", reinterpret_cast<void*>(0x20000010)),
       sizeof(void*) == 8 ? "0x0000000020000010" : "0x20000010"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
}

TEST(BoardFormat, UnsupportedConversionsShowAsWritten) {
  const char* const trailing = "50%";
  EXPECT_EQ(unchecked(trailing), "50%");
  const char* const floating = "%f";
  EXPECT_EQ(unchecked(floating, 1.5), "%f");
  const char* const wide = "%lld|%s";
  // An unsupported conversion must take no argument. If %lld took one, %s would read past the
  // single argument passed.
  EXPECT_EQ(unchecked(wide, "next"), "%lld|next") << "the string is still the first argument";
  const char* const unknown = "[%q]";
  EXPECT_EQ(unchecked(unknown), "[%q]");
}

TEST(BoardFormat, BufferIsCutAndTerminatedLikeSnprintf) {
  // Filled with a mark, so that bytes left alone can be told from bytes written.
  char buffer[6] = {'#', '#', '#', '#', '#', '#'};
  // The full text abc12345 has 8 characters. Six bytes hold five of them and the NUL, yet the
  // count returned is still 8.
  EXPECT_EQ(board_sformat(buffer, sizeof buffer, "abc%d", 12345), 8u);
  EXPECT_STREQ(buffer, "abc12");
  char one[1] = {'#'};
  // A size of 1 leaves room for the NUL alone.
  EXPECT_EQ(board_sformat(one, sizeof one, "xyz"), 3u);
  EXPECT_EQ(one[0], '\0');
  char untouched[2] = {'#', '#'};
  EXPECT_EQ(board_sformat(untouched, 0, "xyz"), 3u);
  EXPECT_EQ(untouched[0], '#') << "size 0 writes nothing";
  char exact[4];
  // Three characters and the NUL just fill four bytes, so nothing is cut.
  EXPECT_EQ(board_sformat(exact, sizeof exact, "abc"), 3u);
  EXPECT_STREQ(exact, "abc");
}

// The sink the formatter calls for each character. The context has to be the address of a
// std::string, because it is cast back without a check.
void collect(char c, void* context) { static_cast<std::string*>(context)->push_back(c); }

TEST(BoardFormat, SinkGetsEveryCharacterAndTheCount) {
  std::string out;
  // Four characters for reg=, four for 003A and one for the newline make 9.
  EXPECT_EQ(board_format_to(collect, &out, "%s=%04X%c", "reg", 0x3Au, '\n'), 9u);
  EXPECT_EQ(out, "reg=003A\n");
  std::string nul;
  EXPECT_EQ(board_format_to(collect, &nul, "a%cb", 0), 3u);
  // The length is given because a std::string made from the bare literal would end at the NUL.
  EXPECT_EQ(nul, std::string("a\0b", 3)) << "a NUL character is put like any other";
}

// Where both are defined the board's printf and the C library's agree.
TEST(BoardFormat, AgreesWithTheCLibrary) {
  // The values sit where the digit count or the sign changes, and at both ends of the int range.
  const int ints[] = {0, 1, -1, 9, 10, -10, 255, 65535, -65536, INT32_MAX, INT32_MIN};
  const char* const int_formats[] = {"%d", "%5d", "%-5d|", "%05d", "%+d", "% d", "%.4d", "%8.3d", "%-+7d|"};
  const char* const unsigned_formats[] = {"%u", "%x", "%X", "%o", "%08x", "%#x"};
  for (const char* f : int_formats) {
    for (int v : ints) {
      char theirs[64];
      std::snprintf(theirs, sizeof theirs, f, v);
      EXPECT_EQ(unchecked(f, v), theirs) << f << " of " << v;
    }
  }
  for (const char* f : unsigned_formats) {
    if (std::string(f) == "%#x") continue;  // '#' is not taken: see below
    for (int v : ints) {
      // The same values serve again as unsigned: -1 becomes 4294967295, or ffffffff in hex.
      const unsigned u = static_cast<unsigned>(v);
      char theirs[64];
      std::snprintf(theirs, sizeof theirs, f, u);
      EXPECT_EQ(unchecked(f, u), theirs) << f << " of " << u;
    }
  }
  // The C library would print 0x1 here, which is why the loop above leaves this format out.
  EXPECT_EQ(unchecked("%#x", 1u), "%#x") << "the alternate form is not taken, and shows";
}

}  // namespace
