// Text from the image that could act on a terminal or forge lines in a
// file: console output with escape sequences (window title, clipboard
// write, line erase, alternate screen, an 8-bit CSI), a function name with
// line ends and an escape in the symbol table, and the helper that shows
// them. Each comes out as \xNN, on stdout and in console.txt, profile.txt
// and profile.folded alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hw/psoc4/memory_map.h"
#include "sim/boardsim/boardsim.h"
#include "sim/common/printable.h"
#include "tests/emu/snippet.h"
#include "tests/firmware_image/elf_builder.h"

namespace {

namespace fs = std::filesystem;

// Binary mode hands back the bytes exactly as written. A file that cannot be opened gives an empty
// string, not an error, so a caller that needs the file has to check for that.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Scans bytes rather than characters. Newline and tab pass; other bytes below 0x20, DEL and a
// UTF-8 encoded C1 control count. A lone byte from 0x80 to 0x9F is not reported, since ordinary
// text holds such continuation bytes, like the 0x9F in "\xD0\x9F".
bool hasControl(const std::string& s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) return true;
    // The mask keeps the top three bits, so it matches 0x80 to 0x9F: 0x9B gives 0x80 and counts,
    // while 0xA9 gives 0xA0 and passes as a printable character. The length check keeps a trailing
    // 0xC2 from being read past.
    if (c == 0xC2 && i + 1 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xE0) == 0x80) return true;
  }
  return false;
}

// The name becomes the suffix of the generated test, so it must be unique and purely alphanumeric.
// Both strings are built from C literals and so end at the first zero byte.
struct TextCase {
  const char* name;
  std::string in, out;
};

class PrintableUtf8Test : public ::testing::TestWithParam<TextCase> {};

TEST_P(PrintableUtf8Test, ShowsWhatWouldActAsText) { EXPECT_EQ(sim::printableUtf8(GetParam().in), GetParam().out); }

// Literals such as "\x9B" "2J" are split because a hex escape takes every hex digit after it, and
// the 2 would join the byte. Malformed UTF-8 is escaped byte by byte: C0 AF is a two-byte form of
// '/', and E2 82 lacks its third byte.
INSTANTIATE_TEST_SUITE_P(
    Texts, PrintableUtf8Test,
    ::testing::Values(TextCase{"Plain", "hello, board\t42", "hello, board\t42"},
                      TextCase{"Utf8Stays", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE2\x82\xAC", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE2\x82\xAC"},
                      TextCase{"WindowTitle", "\x1b]0;pwned\x07", "\\x1B]0;pwned\\x07"},
                      TextCase{"Clipboard", "\x1b]52;c;ZWNobw==\x07", "\\x1B]52;c;ZWNobw==\\x07"},
                      TextCase{"EraseLine", "\x1b[2K\r", "\\x1B[2K\\x0D"},
                      TextCase{"AlternateScreen", "\x1b[?1049h", "\\x1B[?1049h"},
                      TextCase{"EightBitCsiAsUtf8", "\xC2\x9B" "2J", "\\xC2\\x9B2J"},
                      TextCase{"BareC1Byte", "\x9B" "2J", "\\x9B2J"},
                      TextCase{"Overlong", "\xC0\xAF", "\\xC0\\xAF"},
                      TextCase{"CutSequence", "ok\xE2\x82", "ok\\xE2\\x82"},
                      TextCase{"Delete", "a\x7F", "a\\x7F"}),
    [](const auto& i) { return std::string(i.param.name); });

// A program that writes escape sequences to its console, with a function
// whose name holds line ends, a semicolon and an escape.
class ImageTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests running in parallel out of each other's folders.
    dir_ = fs::temp_directory_path() / ("escapes_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // movs r0, #4 (SYS_WRITE0); adr r1, text; bkpt 0xAB; b . ; text.
  std::string image(const std::string& text, const std::string& function) {
    std::vector<std::uint32_t> words;
    std::string t = text;
    // SYS_WRITE0 reads up to a zero byte. Padding to whole words then lets the loop below read
    // four bytes at a time: "x" becomes the single word 0x00000078.
    t.push_back('\0');
    while (t.size() % 4 != 0) t.push_back('\0');
    for (std::size_t i = 0; i < t.size(); i += 4) {
      // Packs little-endian, so memory holds the text in order. Without the unsigned char casts a
      // byte like 0xC2 could sign-extend and overwrite the higher bytes with ones.
      words.push_back(static_cast<std::uint32_t>(static_cast<unsigned char>(t[i])) |
                      static_cast<std::uint32_t>(static_cast<unsigned char>(t[i + 1])) << 8 |
                      static_cast<std::uint32_t>(static_cast<unsigned char>(t[i + 2])) << 16 |
                      static_cast<std::uint32_t>(static_cast<unsigned char>(t[i + 3])) << 24);
    }
    // With word-aligned code, the adr at offset 2 yields offset 8, so the text must directly
    // follow the four halfwords. The closing branch to itself keeps the core from executing the
    // text.
    const emutest::Snippet s{{0x2004, 0xA101, 0xBEAB, 0xE7FE}, words};
    const std::vector<std::uint8_t> flash = emutest::snippetBytes(s);
    // Bit 0 set in the address marks Thumb code.
    const auto elf = imagetool_test::buildElf(
        {imagetool_test::SectionSpec{".text", psoc4::kAppStart, flash, 0x6}},
        {imagetool_test::SymbolSpec{function, emutest::kCodeAddr | 1u, 8, 2, 1}}, emutest::kCodeAddr | 1u);
    const fs::path p = dir_ / "text.elf";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is returned.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(elf.data()), static_cast<std::streamsize>(elf.size()));
    return p.string();
  }
  int run(const std::vector<std::string>& args) {
    // Emptied first, so the checks see only the latest run's output.
    out_.str("");
    err_.str("");
    return sim::emu::boardsimMain(args, out_, err_);
  }
  fs::path dir_;
  std::ostringstream out_, err_;
};

TEST_F(ImageTextTest, ConsoleEscapesAreShownNotObeyed) {
  const std::string text = "title\x1b]0;pwned\x07 clip\x1b]52;c;ZWNobw==\x07 erase\x1b[2K alt\x1b[?1049h csi\xC2\x9B" "2J\n";
  const std::string elf = image(text, "main");
  run({"--image", elf, "--out", (dir_ / "out").string(), "--time-ms", "1", "--no-gif", "--no-html"});
  const std::string shown = "title\\x1B]0;pwned\\x07 clip\\x1B]52;c;ZWNobw==\\x07 erase\\x1B[2K alt\\x1B[?1049h csi\\xC2\\x9B2J";
  EXPECT_FALSE(hasControl(out_.str())) << out_.str();
  // On stdout the text follows a prefix ending in "] "; console.txt, compared whole below, holds
  // the bare line.
  EXPECT_NE(out_.str().find("] " + shown + "\n"), std::string::npos) << out_.str();
  const std::string file = slurp(dir_ / "out" / "console.txt");
  EXPECT_EQ(file, shown + "\n");
}

TEST_F(ImageTextTest, SymbolNamesCannotForgeProfileLinesOrReachTheTerminal) {
  const std::string elf = image("x", "evil\nforged;main 999999\n\x1b[31mred");
  run({"--image", elf, "--out", (dir_ / "out").string(), "--time-ms", "1", "--no-gif", "--no-html", "--profile"});
  const std::string folded = slurp(dir_ / "out" / "profile.folded");
  ASSERT_FALSE(folded.empty()) << err_.str();
  // The name holds two line ends; either one surviving would raise this count.
  EXPECT_EQ(std::count(folded.begin(), folded.end(), '\n'), 1) << folded;
  const std::string line = folded.substr(0, folded.size() - 1);
  // In the folded format the count follows the last space and semicolons part the frames, so the
  // name's own space and semicolon must come out as underscores.
  EXPECT_NE(line.substr(line.rfind(' ') + 1), "999999") << "a count forged by the name: " << folded;
  EXPECT_NE(line.find("evil\\x0Aforged_main_999999\\x0A\\x1B[31mred"), std::string::npos) << folded;
  EXPECT_FALSE(hasControl(folded)) << folded;
  const std::string table = slurp(dir_ / "out" / "profile.txt");
  EXPECT_FALSE(hasControl(table)) << table;
  // The table keeps the semicolon and the space as they are; only the control bytes are escaped.
  EXPECT_NE(table.find("evil\\x0Aforged;main 999999\\x0A\\x1B[31mred"), std::string::npos) << table;
  EXPECT_FALSE(hasControl(out_.str())) << out_.str();
}

}  // namespace
