// The report page's data as a browser meets it: one JSON document inside a
// <script type="application/json"> element, which the HTML parser ends at
// the first "</script" whatever the JSON means, and which a comment opener
// "<!--" would change. Text the firmware wrote (console lines, command
// texts, a picture's name) carries every character a program can send:
// quotes, backslashes, '&', '<', control bytes. The pictures are base64
// (RFC 4648's own test vectors); the wire's use is in thousandths of each
// bucket, rounded up, at most 4000 buckets.
#include "sim/web/report_page.h"

#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using sim::web::ReportInput;

constexpr const char* kOpen = "<script id=\"db-data\" type=\"application/json\">";

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The element's text as the HTML parser delimits it, parsed as JSON.
nlohmann::json pageData(const std::string& page) {
  const auto open = page.find(kOpen);
  EXPECT_NE(open, std::string::npos) << "no data element";
  if (open == std::string::npos) return {};
  EXPECT_EQ(page.find(kOpen, open + 1), std::string::npos) << "a second data element";
  const std::size_t from = open + std::string(kOpen).size();
  const std::string rest = lower(page.substr(from));
  const auto end = rest.find("</script");
  EXPECT_NE(end, std::string::npos);
  const std::string text = page.substr(from, end);
  EXPECT_EQ(text.find("<!--"), std::string::npos) << "a comment opener inside the script element";
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << "the element's text is not JSON: " << text.substr(0, 200);
  return j;
}

// Every byte a firmware can write to its console but the ones a JSON string
// cannot hold raw (all of 0x01-0x1F are here, and 0x7F), with the HTML
// parser's and the script's special characters.
std::string hostileText() {
  std::string s = "line</script><script>alert(1)</script></SCRIPT >\n\"quoted\" & 'single' \\back\\ <!-- -->";
  s += " &amp; &lt;b&gt; \u2028\u2029 ";
  for (int c = 1; c < 0x20; ++c) s.push_back(static_cast<char>(c));
  s.push_back(0x7F);
  return s;
}

TEST(ReportPage, ConsoleTextComesBackExactlyAndCannotEndTheElement) {
  ReportInput in;
  in.console = hostileText();
  in.size_report = "flash 1234 B </script> \"x\"\t& <!--";
  const std::string page = sim::web::reportHtml(in, nullptr);
  const nlohmann::json d = pageData(page);
  ASSERT_TRUE(d.contains("console"));
  EXPECT_EQ(d["console"].get<std::string>(), in.console);
  EXPECT_EQ(d["size_report"].get<std::string>(), in.size_report);
  EXPECT_EQ(d["mode"], "report");
}

// Each control byte on its own: escaped as JSON requires, read back as itself.
TEST(ReportPage, EveryControlByteIsEscaped) {
  for (int c = 1; c < 0x20; ++c) {
    SCOPED_TRACE(c);
    ReportInput in;
    in.console = std::string("a") + static_cast<char>(c) + "b";
    const nlohmann::json d = pageData(sim::web::reportHtml(in, nullptr));
    ASSERT_TRUE(d.contains("console"));
    EXPECT_EQ(d["console"].get<std::string>(), in.console);
  }
}

// A command's text, its problems and a picture's file name go through the
// same escaping.
TEST(ReportPage, CommandTextsProblemsAndPictureNamesAreEscaped) {
  sim::linkdecode::Decoded decoded;
  sim::linkdecode::Item it;
  it.kind = sim::linkdecode::Item::Kind::Data;
  it.text = "data \"</script>\" & \\";
  it.problems = {"problem <!-- one", "two\n\"three\""};
  decoded.items.push_back(it);
  decoded.bytes = 1;
  const std::string png = ::testing::TempDir() + "report_page_shot_" + std::to_string(::getpid()) + ".png";
  {
    // Any bytes: the page carries the file, it does not decode it.
    std::ofstream(png, std::ios::binary) << "\x89PNG not really";
  }
  ReportInput in;
  in.decoded = &decoded;
  in.shots.push_back({"shot \"1\" </script>.png", 1.5, 2.0, png});
  const nlohmann::json d = pageData(sim::web::reportHtml(in, nullptr));
  std::remove(png.c_str());
  ASSERT_TRUE(d.contains("items"));
  ASSERT_GE(d["items"].size(), 1u);
  EXPECT_EQ(d["items"][0]["t"].get<std::string>(), it.text);
  EXPECT_EQ(d["items"][0]["pr"], nlohmann::json(it.problems));
  ASSERT_EQ(d["shots"].size(), 1u);
  EXPECT_EQ(d["shots"][0]["file"].get<std::string>(), "shot \"1\" </script>.png");
  EXPECT_EQ(d["shots"][0]["src"].get<std::string>(),
            "data:image/png;base64," + sim::web::base64("\x89PNG not really"));
}

TEST(ReportPage, TheLivePagesImageNameIsEscaped) {
  const nlohmann::json d = pageData(sim::web::livePageHtml("my</script>\"app\".elf", 0.5));
  EXPECT_EQ(d["image"].get<std::string>(), "my</script>\"app\".elf");
  EXPECT_EQ(d["mode"], "live");
  EXPECT_DOUBLE_EQ(d["speed"].get<double>(), 0.5);
}

// RFC 4648 section 10.
TEST(ReportPage, Base64IsRfc4648) {
  const std::pair<const char*, const char*> vectors[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"}};
  for (const auto& [in, out] : vectors) EXPECT_EQ(sim::web::base64(in), out) << in;
  // Every byte value, decoded by the RFC's alphabet.
  std::string all;
  for (int v = 0; v < 256; ++v) all.push_back(static_cast<char>(v));
  for (std::size_t n : {254u, 255u, 256u}) {
    const std::string in = all.substr(0, n);
    const std::string enc = sim::web::base64(in);
    ASSERT_EQ(enc.size(), (n + 2) / 3 * 4);
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string dec;
    unsigned acc = 0;
    int bits = 0;
    for (char c : enc) {
      if (c == '=') break;
      acc = (acc << 6) | static_cast<unsigned>(alphabet.find(c));
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        dec.push_back(static_cast<char>((acc >> bits) & 0xFF));
      }
    }
    EXPECT_EQ(dec, in) << n << " bytes";
  }
}

// The wire's use per bucket in thousandths, rounded up (one byte in a
// millisecond still shows) and never over 1000. The input is each
// millisecond's wire time in CPU cycles (a default byte is 32, a
// millisecond 48,000).
TEST(ReportPage, WireUseIsRoundedUpAndCapped) {
  ReportInput in;
  in.busy_per_ms = {32, 0, 1500 * 32, 3000 * 32, 750 * 32};
  const nlohmann::json d = pageData(sim::web::reportHtml(in, nullptr));
  EXPECT_EQ(d["util"]["bucket_ms"], 1);
  EXPECT_EQ(d["util"]["per_mille"], nlohmann::json({1, 0, 1000, 1000, 500}));
}

// At most 4000 buckets: a bucket is the smallest number of milliseconds
// that keeps the run's length within them.
TEST(ReportPage, WireUseBucketsAtTheLimit) {
  for (const auto& [ms, bucket] : {std::pair<std::size_t, int>{3999, 1}, {4000, 1}, {4001, 2}, {8000, 2}, {8001, 3}}) {
    SCOPED_TRACE(ms);
    ReportInput in;
    in.busy_per_ms.assign(ms, 0);
    const nlohmann::json d = pageData(sim::web::reportHtml(in, nullptr));
    EXPECT_EQ(d["util"]["bucket_ms"], bucket);
    EXPECT_EQ(d["util"]["per_mille"].size(), (ms + static_cast<std::size_t>(bucket) - 1) / static_cast<std::size_t>(bucket));
    EXPECT_LE(d["util"]["per_mille"].size(), 4000u);
  }
}

// The command log carries at most kMaxPageItems items and says when it cut.
// (Read from the page's text: a JSON parse of 200,000 items would be most of
// the test's time.)
TEST(ReportPage, TheItemLimitOnBothSides) {
  for (const std::size_t n : {sim::web::kMaxPageItems, sim::web::kMaxPageItems + 1}) {
    SCOPED_TRACE(n);
    sim::linkdecode::Decoded decoded;
    decoded.items.resize(n);
    for (auto& it : decoded.items) it.kind = sim::linkdecode::Item::Kind::Data;
    decoded.bytes = n;
    ReportInput in;
    in.decoded = &decoded;
    const std::string page = sim::web::reportHtml(in, nullptr);
    const bool cut = n > sim::web::kMaxPageItems;
    EXPECT_NE(page.find(cut ? "\"truncated\":true}" : "\"truncated\":false}"), std::string::npos);
    std::size_t items = 0;
    for (std::size_t at = 0; (at = page.find("{\"k\":\"d\"", at)) != std::string::npos; ++at) ++items;
    EXPECT_EQ(items, sim::web::kMaxPageItems);
  }
}

}  // namespace
