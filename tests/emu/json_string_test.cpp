// Strings in the tools' JSON (report.json, the report page's data, the live
// page's console, linkdecode --json) come from the firmware and the image,
// which promise no UTF-8. Each is read back by a strict JSON reader, which
// refuses a document with a byte that is not well-formed UTF-8 (RFC 8259,
// 8.1): well-formed sequences come back as written, every other byte as
// U+FFFD, once per byte.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "sim/common/json_string.h"
#include "sim/linkdecode/link_decode.h"

namespace {

const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

std::string times(const std::string& s, int n) {
  std::string o;
  for (int i = 0; i < n; ++i) o += s;
  return o;
}

TEST(JsonStringTest, ReadsBackAsWrittenOrAsTheReplacementCharacter) {
  struct Case {
    const char* name;
    std::string in;
    std::string back;
  };
  const Case cases[] = {
      {"plain ASCII", "tick 00:01", "tick 00:01"},
      {"quote and backslash", "a\"b\\c", "a\"b\\c"},
      {"C0 controls", std::string("\x01\t\n\x1f", 4), std::string("\x01\t\n\x1f", 4)},
      {"two-byte sequence", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"three-byte sequence", "\xE2\x82\xAC 5", "\xE2\x82\xAC 5"},
      {"four-byte sequence", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"last code point U+10FFFF", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"last before the surrogates U+D7FF", "\xED\x9F\xBF", "\xED\x9F\xBF"},
      {"a stray 0xFF", "a\xFFz", "a" + kReplacement + "z"},
      {"a lone continuation byte", "\x80", kReplacement},
      {"a lead byte cut short at the end", "x\xE2\x82", "x" + times(kReplacement, 2)},
      {"a lead byte followed by ASCII", "\xC3(", kReplacement + "("},
      {"overlong slash", "\xC0\xAF", times(kReplacement, 2)},
      {"overlong three-byte", "\xE0\x80\xAF", times(kReplacement, 3)},
      {"surrogate half U+D800", "\xED\xA0\x80", times(kReplacement, 3)},
      {"past U+10FFFF", "\xF4\x90\x80\x80", times(kReplacement, 4)},
  };
  for (const Case& c : cases) {
    for (const std::string& json : {sim::jsonString(c.in), sim::linkdecode::jsonString(c.in)}) {
      nlohmann::json back;
      ASSERT_NO_THROW(back = nlohmann::json::parse(json)) << c.name << ": " << json;
      EXPECT_EQ(back.get<std::string>(), c.back) << c.name << ": " << json;
    }
  }
}

}  // namespace
