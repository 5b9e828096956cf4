// boardsim --scenario as a person runs it: malformed files give one line
// naming file, line and step and exit 2; a reference altered by one pixel
// fails with that pixel, --update accepts the glass; faults are expected.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scenario_support.h"
#include "sim/boardsim/boardsim.h"
#include "sim/picture/png.h"
#include "sim/scenario/scenario_cli.h"
#include "tests/emu/snippet.h"

namespace {

namespace fs = std::filesystem;

// Drives boardsim through its entry function, inside the test process, and checks the exit status
// and the text on both streams. A test writes scenarios, images and pictures into its own
// temporary folder, passes their paths to run, and reads what is left in the shared streams. The
// next run clears those streams, so results have to be checked before it. The folder goes when the
// test ends. Tests that need a built firmware image skip themselves when it is not there, while
// the others use tiny programs made on the spot.
class ScenarioCliTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = scentest::tempDir("cli"); }
  void TearDown() override { fs::remove_all(dir_); }

  // Returns the full path, which callers put on the command line and look for again in messages.
  // The name may hold a subfolder, as in suite/a-pass.yaml, but that folder has to exist already,
  // since opening a stream creates none.
  std::string write(const std::string& name, const std::string& text) {
    const fs::path p = dir_ / name;
    // The unnamed stream closes at the end of this statement, so the file is complete on disk
    // before boardsim opens it. Binary mode keeps the line ends as written.
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  // The counterpart of write for ELF images, whose bytes may include zeros. The stream is closed
  // by its destructor on return, so the caller gets the path of a finished file.
  std::string writeBytes(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const fs::path p = dir_ / name;
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return p.string();
  }
  // Both streams are emptied first, so that an exact comparison sees the text of this call alone.
  // The arguments leave out the program name, and the return value is the exit status a shell
  // would get.
  int run(std::vector<std::string> args) {
    out_.str("");
    err_.str("");
    return sim::emu::boardsimMain(args, out_, err_);
  }
  // The program never ends by itself and sends nothing on the link, so a run of it is ended by a
  // time limit or an idle limit. That makes it the image for tests where only the scenario or the
  // options matter.
  std::string spinElf() { return writeBytes("spin.elf", emutest::snippetElf({{0x3001, 0xE7FD}, {}})); }  // adds; b loop

  fs::path dir_;
  std::ostringstream out_, err_;
};

// One row of the table below: the test's name, the scenario text, and the complete error it has to
// give.
struct BadFile {
  const char* name;
  const char* yaml;
  // DIR stands for the test's folder in the same way. The closing newline is left out here because
  // the test adds it.
  const char* message;  // after "boardsim: "; FILE stands for the scenario's path
};

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class MalformedScenarioTest : public ScenarioCliTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(MalformedScenarioTest, OneLineNamingFileLineAndStepAndExit2) {
  const BadFile& c = GetParam();
  const std::string file = write("bad.yaml", c.yaml);
  // Written for every row, though only the rows that name small.png read it. At 100x50 it is a
  // valid PNG of the wrong size for the glass.
  sim::Picture wrong = sim::Picture::filled(100, 50, sim::Rgb{});
  std::string err;
  ASSERT_TRUE(sim::writePng((dir_ / "small.png").string(), wrong, &err)) << err;
  // An image is always given, so that a missing image cannot be the error reported in place of the
  // one in the row.
  EXPECT_EQ(run({"--scenario", file, "--image", spinElf(), "--out", (dir_ / "out").string()}), sim::emu::kExitUsage);
  std::string expected = c.message;
  // Each search starts again at the front and the loop ends when no placeholder is left, so the
  // path put in must not contain the placeholder word itself. The same holds for DIR below.
  for (std::size_t at; (at = expected.find("FILE")) != std::string::npos;) expected.replace(at, 4, file);
  for (std::size_t at; (at = expected.find("DIR")) != std::string::npos;) expected.replace(at, 3, dir_.string());
  // The whole error stream is compared, not a part of it, so a second message or an extra line
  // fails the row.
  EXPECT_EQ(err_.str(), "boardsim: " + expected + "\n");
  // The last row does start its program, so standard output may hold text; what it must not hold
  // is a claim that the scenario passed.
  EXPECT_EQ(out_.str().find("passed"), std::string::npos) << out_.str();
}

const BadFile kBadFiles[] = {
    {"YamlError", "steps:\n  - wait: {ms: 5\n", "FILE:3: YAML error: end of map flow not found"},
    {"NotAMap", "- wait: {ms: 5}\n", "FILE:1: a scenario is a map with a list of steps under 'steps:'"},
    {"NoSteps", "name: x\n", "FILE:1: the scenario has no 'steps:' list"},
    {"EmptySteps", "steps: []\n", "FILE:1: steps needs a list of one step or more"},
    {"UnknownTopKey", "steps:\n  - expect-no-fault\nimage_path: x\n",
     "FILE:3: unknown key 'image_path' (a scenario takes name, image, view-madctl, time-limit-ms, idle-limit-ms, engine, steps)"},
    {"UnknownStep", "steps:\n  - wait: {ms: 5}\n  - expect-screan: {png: a.png}\n",
     "FILE:3: step 2 (expect-screan): unknown step 'expect-screan' (steps: wait, expect-screen, expect-text, "
     "expect-link, expect-bytes, expect-no-fault, expect-fault, expect-timing, screenshot, expect-console, "
     "send-uart, press, release, expect-pin)"},
    {"UnknownKey", "steps:\n  - expect-screen: {png: a.png, tolerence: 3}\n",
     "FILE:2: step 1 (expect-screen): unknown key 'tolerence' (expect-screen takes png, region, tolerance)"},
    {"MissingKey", "steps:\n  - expect-text: {text: A, font: System5x7, colour: 0}\n",
     "FILE:2: step 1 (expect-text): expect-text needs the key 'at'"},
    {"BadNumber", "steps:\n  - wait: {command: 0x2G}\n",
     "FILE:2: step 1 (wait): command needs a whole number (decimal or 0x hex), not '0x2G'"},
    {"NumberTooLarge", "steps:\n  - wait: {command: 0x12C}\n",
     "FILE:2: step 1 (wait): command must be at most 255, not '0x12C'"},
    {"TwoWaits", "steps:\n  - wait: {ms: 5, pause: 1}\n", "FILE:2: step 1 (wait): wait takes exactly one of ms, pause, command, screen, text or console"},
    {"BadLinkByte", "steps:\n  - wait: {ms: 1}\n  - expect-link: {bytes: \"C:2A D:0\"}\n",
     "FILE:3: step 2 (expect-link): bytes: 'D:0' is not a byte such as C:2A, D:00 or 3F (byte 2)"},
    {"UnknownFont", "steps:\n  - expect-text: {text: A, font: Arial, at: [0, 0], colour: 0}\n",
     "FILE:2: step 1 (expect-text): unknown font 'Arial' (fonts: System5x7, Arial_14, Font16x16)"},
    {"CharacterNotInFont", "steps:\n  - expect-text: {text: \"caf\xC3\xA9\", font: System5x7, at: [0, 0], colour: 0}\n",
     "FILE:2: step 1 (expect-text): character U+00E9 is not in System5x7 (ASCII 0x20..0x7F)"},
    {"ScaledGraphicsFont", "steps:\n  - expect-text: {text: A, font: Arial_14, at: [0, 0], scale: 2, colour: 0}\n",
     "FILE:2: step 1 (expect-text): Arial_14 is drawn at scale 1 only (the graphics driver does not scale text)"},
    {"UnknownFaultKind", "steps:\n  - expect-fault: {kind: framming}\n",
     "FILE:2: step 1 (expect-fault): unknown fault kind 'framming' (kinds: framing, spi, register, unmapped, "
     "unaligned, undefined, arm-state, svc, bkpt, bad-jump, exception, cpu, stack, idle, endless-loop, wait-forever, "
     "flash-write, clock, usage, semihosting, lockup, sleep-forever)"},
    {"ScreenshotOutsideTheFolder", "steps:\n  - screenshot: {name: ../x}\n",
     "FILE:2: step 1 (screenshot): screenshot name '../x' must be a plain file name (letters, digits, - _ .)"},
    {"RegionOffTheGlass", "steps:\n  - expect-screen: {png: small.png, region: [0, 0, 400, 10]}\n",
     "FILE:2: step 1 (expect-screen): region [0, 0, 400, 10] does not fit the 320x240 glass"},
    {"MissingReference", "steps:\n  - wait: {ms: 1}\n  - expect-screen: {png: none.png}\n",
     "FILE:3: step 2 (expect-screen): reference DIR/none.png is missing (run with --update to write it from this run)"},
    {"WrongSizeReference", "steps:\n  - expect-screen: {png: small.png}\n",
     "FILE:2: step 1 (expect-screen): reference DIR/small.png is 100x50, the glass is 320x240 (a reference is the "
     "whole glass)"},
    {"WaitNeverMet", "time-limit-ms: 5\nsteps:\n  - expect-no-fault\n  - wait: {pause: 1}\n",
     "FILE:4: step 2 (wait): never met: the run ended at 5.000 ms (the scenario's time limit of 5 ms), after 0 bytes "
     "and 0 pauses of 10 ms or more"},
};
// The row's name becomes the end of the test's name. GoogleTest takes letters, digits and
// underscores there and needs each name to be unique, so a new row needs a new name of that form.
INSTANTIATE_TEST_SUITE_P(Files, MalformedScenarioTest, ::testing::ValuesIn(kBadFiles),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(ScenarioCliTest, HelpNamesEveryStepAndTheExitCodes) {
  // No file called x exists in the test's folder and none is needed: help is answered before any
  // scenario is opened.
  EXPECT_EQ(run({"--scenario", "x", "--help"}), sim::emu::kExitOk);
  for (const char* word : {"wait", "expect-screen", "expect-text", "expect-link", "expect-bytes", "expect-no-fault",
                           "expect-fault", "expect-timing", "screenshot", "expect-console", "send-uart", "press", "release",
                           "expect-pin", "--junit", "--update", "exit status"}) {
    // Help goes to standard output, as it was asked for and is not an error. A step kind or option
    // added to the scenario runner should be added to this list too.
    EXPECT_NE(out_.str().find(word), std::string::npos) << word;
  }
  // The scenario x.yaml is never written, yet the complaint is about the option, so the options
  // are checked before the file is read.
  EXPECT_EQ(run({"--scenario", "x.yaml", "--out", "o", "--cycles", "2"}), sim::emu::kExitUsage);
  EXPECT_EQ(err_.str(), "boardsim: unknown option '--cycles' with --scenario (see boardsim --scenario x --help)\n");
}

TEST_F(ScenarioCliTest, AScenarioWithoutAnImageNamesTheFile) {
  const std::string file = write("noimage.yaml", "steps:\n  - expect-no-fault\n");
  EXPECT_EQ(run({"--scenario", file, "--out", (dir_ / "out").string()}), sim::emu::kExitUsage);
  // The scenario itself is well formed, so the message names the file with no line or step.
  EXPECT_EQ(err_.str(), "boardsim: " + file + ": no image to run: name it with 'image:' or give --image\n");
  // This file still has no image, but the missing --out is what gets reported: required options
  // are judged before the scenario's content.
  EXPECT_EQ(run({"--scenario", file}), sim::emu::kExitUsage);
  EXPECT_EQ(err_.str(), "boardsim: --out is required (see boardsim --scenario x --help)\n");
}

TEST_F(ScenarioCliTest, AFaultTheScenarioExpectsPasses) {
  // D/C changed while a byte shifts: the framing fault.
  const emutest::Snippet framing{{0x4804, 0x4C05, 0x2106, 0x60A1, 0x2101, 0x6081, 0x60C1, 0x6001, 0x6021, 0x46C0},
                                 {psoc4::kSpimBase, psoc4::gpioPort(3)}};
  // One image serves both runs below; only the scenario decides whether its fault counts as a pass
  // or a failure.
  const std::string elf = writeBytes("framing.elf", emutest::snippetElf(framing));
  const std::string out = (dir_ / "out").string();
  // The fault ends the program's run, but as the scenario asks for it the exit status is 0, not a
  // failure.
  EXPECT_EQ(run({"--scenario", write("f.yaml", "steps:\n  - expect-fault: {kind: framing}\n"), "--image", elf, "--out", out}),
            sim::emu::kExitOk)
      << out_.str() << err_.str();
  EXPECT_NE(out_.str().find("PASS"), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("fault 'framing'"), std::string::npos) << out_.str();
  // The same fault meets two opposite steps. The first passes and the second fails, hence 1 of 2,
  // and the status is that of a failed check, not of a wrong command line.
  EXPECT_EQ(run({"--scenario", write("n.yaml", "steps:\n  - expect-fault\n  - expect-no-fault\n"), "--image", elf, "--out", out}),
            sim::scenario::kExitFailed)
      << out_.str() << err_.str();
  EXPECT_NE(out_.str().find("FAIL"), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("1 of 2 steps FAILED"), std::string::npos) << out_.str();
}

// The scenario's idle-limit-ms is the run's: a program that leaves the link
// quiet (an app that redraws only on a press) passes under 0, faults past a
// limit it gives, and the command line's --idle-limit-ms wins over it.
TEST_F(ScenarioCliTest, TheScenariosIdleLimitIsTheRunsUnlessTheCommandLineGivesOne) {
  // The looping program leaves the link quiet from the first cycle, so nothing but the idle limit
  // and the time limit can stop it.
  const std::string elf = spinElf();
  const std::string out = (dir_ / "out").string();
  // With 0 no idle fault is raised, so the wait for 20 ms is met well inside the time limit of 30
  // ms.
  const std::string never = write("never.yaml", "idle-limit-ms: 0\ntime-limit-ms: 30\nsteps:\n  - wait: {ms: 20}\n  - expect-no-fault\n");
  EXPECT_EQ(run({"--scenario", never, "--image", elf, "--out", out}), sim::emu::kExitOk) << out_.str() << err_.str();
  // Here the idle fault is the expected outcome, so the run passes, and the report has to show the
  // limit from the file, 5 ms.
  const std::string five = write("five.yaml", "idle-limit-ms: 5\nsteps:\n  - expect-fault: {kind: idle}\n");
  EXPECT_EQ(run({"--scenario", five, "--image", elf, "--out", out}), sim::emu::kExitOk) << out_.str() << err_.str();
  EXPECT_NE(out_.str().find("idle for 5 ms"), std::string::npos) << out_.str();
  // The file still says 0, but the 5 on the command line wins: the fault comes before the 20 ms
  // wait is met, and a wait cut short by a fault is a failure.
  EXPECT_EQ(run({"--scenario", never, "--image", elf, "--out", out, "--idle-limit-ms", "5"}), sim::scenario::kExitFailed)
      << out_.str() << err_.str();
  EXPECT_NE(out_.str().find("idle for 5 ms"), std::string::npos) << out_.str();
}

// The real gfxdemo image: its scene against a reference picture.
TEST_F(ScenarioCliTest, AReferenceOffByOnePixelFailsWithThatPixelUntilUpdated) {
  const std::string elf = std::string(DB_SOURCE_DIR) + "/build/firmware/gfxdemo/gfxdemo.elf";
  if (!fs::exists(elf)) GTEST_SKIP() << elf << " is not built (./scripts/build-firmware.sh)";
  // The image is an absolute path, while the reference is relative and is looked up from the
  // scenario's own folder, which makes it the path held in ref below.
  const std::string file = write("scene.yaml", "image: " + elf +
                                                   "\nsteps:\n  - wait: {pause: 3}\n  - expect-screen: {png: refs/scene.png}\n");
  const std::string out = (dir_ / "out").string();
  const std::string junit = (dir_ / "junit.xml").string();
  const std::string ref = (dir_ / "refs" / "scene.png").string();

  // The refs folder does not exist yet; this run has to create it along with the picture. The rest
  // of the test needs that picture, so a failure stops here.
  ASSERT_EQ(run({"--scenario", file, "--out", out, "--update"}), sim::emu::kExitOk) << out_.str() << err_.str();
  EXPECT_NE(out_.str().find("reference written: " + ref + " (new)"), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("updated 1 reference picture:\n  " + ref + "\n"), std::string::npos) << out_.str();

  sim::Picture scene;
  std::string err;
  ASSERT_TRUE(sim::readPng(ref, &scene, &err)) << err;
  // Kept so that the colour quoted as actual in the report can be tied to what the first run wrote
  // into the reference.
  const sim::Rgb was = scene.at(200, 30);
  // One pixel of the reference is made black. The glass is unchanged, so black becomes the
  // expected colour and the original the actual one.
  scene.set(200, 30, sim::Rgb{0, 0, 0});
  ASSERT_TRUE(sim::writePng(ref, scene, &err)) << err;
  EXPECT_EQ(run({"--scenario", file, "--out", out, "--junit", junit}), sim::scenario::kExitFailed) << err_.str();
  // The glass has 320 x 240 = 76800 pixels. The time is emulated, not measured on the host, so it
  // can be compared to the microsecond, and a change in the firmware's timing changes this text.
  // 0x07FF is #00FFFF in the panel's 16-bit form: no red, all 6 green bits, all 5 blue bits.
  EXPECT_NE(out_.str().find("FAIL      358.949 ms  expect-screen refs/scene.png: 1 of 76800 pixels differ; first at "
                            "(200, 30): expected #000000 (0x0000), actual #00FFFF (0x07FF)"),
            std::string::npos)
      << out_.str();
  EXPECT_EQ(was, (sim::Rgb{0, 255, 255}));
  sim::Picture diff;
  // Pictures of a failed comparison carry the step's number counted from 1, in two digits; the
  // comparison is the second step.
  ASSERT_TRUE(sim::readPng(out + "/step-02-diff.png", &diff, &err)) << err;
  // The difference picture marks a differing pixel in red, whatever the two colours were.
  EXPECT_EQ(diff.at(200, 30), (sim::Rgb{255, 0, 0}));
  EXPECT_TRUE(fs::exists(out + "/step-02-actual.png"));
  std::ifstream j(junit);
  std::stringstream js;
  js << j.rdbuf();
  EXPECT_NE(js.str().find("failures=\"1\""), std::string::npos) << js.str();

  // The reference exists now, so the report counts the changed pixels instead of calling it new:
  // just the one altered above.
  ASSERT_EQ(run({"--scenario", file, "--out", out, "--update"}), sim::emu::kExitOk) << out_.str() << err_.str();
  EXPECT_NE(out_.str().find("reference written: " + ref + " (1 pixels changed)"), std::string::npos) << out_.str();
  // Run without --update, so the pass comes from a real comparison with the restored reference.
  EXPECT_EQ(run({"--scenario", file, "--out", out}), sim::emu::kExitOk) << out_.str() << err_.str();
  EXPECT_FALSE(fs::exists(out + "/step-02-diff.png"));  // the last run's pictures are gone
}

// Several scenarios in one command: each a test suite of one JUnit file,
// each writing into a folder of its own name, the worst status returned.
TEST_F(ScenarioCliTest, SeveralScenariosRunInOneCommandWithOneJunitFile) {
  const emutest::Snippet framing{{0x4804, 0x4C05, 0x2106, 0x60A1, 0x2101, 0x6081, 0x60C1, 0x6001, 0x6021, 0x46C0},
                                 {psoc4::kSpimBase, psoc4::gpioPort(3)}};
  const std::string elf = writeBytes("framing.elf", emutest::snippetElf(framing));
  // The folder has to be there before write puts files into it.
  fs::create_directories(dir_ / "suite");
  // The name given inside the file, not the file name, is what reports, test suites and output
  // folders use below.
  const std::string pass = write("suite/a-pass.yaml", "name: passing\nsteps:\n  - expect-fault: {kind: framing}\n");
  const std::string fail = write("suite/b-fail.yaml", "name: failing\nsteps:\n  - expect-fault\n  - expect-no-fault\n");
  // A folder given to --scenario takes just its YAML files, so this one must neither run nor raise
  // an error.
  write("suite/notes.txt", "not a scenario");
  const std::string out = (dir_ / "out").string();
  const std::string junit = (dir_ / "all.xml").string();
  // Reads the file anew on each call, because each run with --junit writes it again.
  auto junitText = [&] {
    std::ifstream j(junit);
    std::stringstream js;
    js << j.rdbuf();
    return js.str();
  };
  // The space at the end of a searched tag matters: "<testsuite " does not match "<testsuites ",
  // so the outer element is not counted as a suite.
  auto count = [](const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };

  // Repeated --scenario, and the same two as a folder: the same result.
  const std::vector<std::vector<std::string>> ways = {
      {"--scenario", pass, "--scenario", fail, "--image", elf, "--out", out, "--junit", junit},
      {"--scenario", (dir_ / "suite").string(), "--image", elf, "--out", out, "--junit", junit},
  };
  // Both forms write to the same output folder and JUnit file, one after the other, and each has
  // to give the full result.
  for (const auto& args : ways) {
    SCOPED_TRACE(args[1]);
    EXPECT_EQ(run(args), sim::scenario::kExitFailed) << out_.str() << err_.str();
    // Compares positions in the text, so the passing scenario has to be reported first: the order
    // of the command line, and a-pass before b-fail in the folder.
    EXPECT_LT(out_.str().find("scenario passing ("), out_.str().find("scenario failing (")) << out_.str();
    EXPECT_NE(out_.str().find("scenario passing: all 1 steps passed"), std::string::npos) << out_.str();
    EXPECT_NE(out_.str().find("scenario failing: 1 of 2 steps FAILED"), std::string::npos) << out_.str();
    EXPECT_NE(out_.str().find("scenarios: 1 of 2 passed\n"), std::string::npos) << out_.str();
    const std::string xml = junitText();
    EXPECT_EQ(count(xml, "<testsuites "), 1u) << xml;
    EXPECT_EQ(count(xml, "<testsuite "), 2u) << xml;
    // A test case is a step, so the outer element sums them: 1 from passing and 2 from failing
    // make 3, with one failure.
    EXPECT_NE(xml.find("<testsuites name=\"boardsim scenarios\" tests=\"3\" failures=\"1\" errors=\"0\""),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<testsuite name=\"passing\" tests=\"1\" failures=\"0\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("<testsuite name=\"failing\" tests=\"2\" failures=\"1\""), std::string::npos) << xml;
    EXPECT_TRUE(fs::is_directory(dir_ / "out" / "passing"));
    EXPECT_TRUE(fs::is_directory(dir_ / "out" / "failing"));
  }

  // Two of one name would write into one folder: refused before any runs.
  // One scenario alone writes into DIR itself, as before, and passing gives 0.
  EXPECT_EQ(run({"--scenario", pass, "--scenario", pass, "--image", elf, "--out", out}), sim::emu::kExitUsage);
  EXPECT_NE(err_.str().find("the name 'passing' is also"), std::string::npos) << err_.str();
  EXPECT_EQ(out_.str(), "") << "nothing runs";
  // A fresh output folder, since out already holds a folder called passing from the runs above and
  // would hide the difference checked below.
  EXPECT_EQ(run({"--scenario", pass, "--image", elf, "--out", (dir_ / "single").string(), "--junit", junit}),
            sim::emu::kExitOk)
      << err_.str();
  EXPECT_EQ(count(junitText(), "<testsuite "), 1u);
  EXPECT_FALSE(fs::exists(dir_ / "single" / "passing"));

  // A file that cannot be used stops them all before any runs.
  const std::string broken = write("suite2.yaml", "steps:\n  - wait: {ms: 1, pause: 2}\n");
  // The good scenario comes first on purpose: if files were checked one at a time as they run, it
  // would have left output before the broken one was found.
  EXPECT_EQ(run({"--scenario", pass, "--scenario", broken, "--image", elf, "--out", out}), sim::emu::kExitUsage);
  EXPECT_NE(err_.str().find("suite2.yaml:2: step 1 (wait)"), std::string::npos) << err_.str();
  EXPECT_EQ(out_.str(), "") << "nothing runs";

  fs::create_directories(dir_ / "empty");
  EXPECT_EQ(run({"--scenario", (dir_ / "empty").string(), "--image", elf, "--out", out}), sim::emu::kExitUsage);
  EXPECT_EQ(err_.str(), "boardsim: " + (dir_ / "empty").string() +
                            ": the folder holds no scenario (.yaml or .yml file)\n");
}

// An option that is not a list given twice is refused: the first one would
// be silently unused.
TEST_F(ScenarioCliTest, AnOptionGivenTwiceIsAnError) {
  const std::string file = write("s.yaml", "steps:\n  - expect-no-fault\n");
  // Each case gives --out, so that its absence is not the error. The third mixes the two
  // spellings, --junit FILE and --junit=FILE, which have to count as the same option. The image
  // and JUnit paths name nothing real, as the command is refused first.
  const std::vector<std::vector<std::string>> cases = {
      {"--out", "a", "--out", "b"},
      {"--out", "a", "--image", "x.elf", "--image", "y.elf"},
      {"--out", "a", "--junit", "j1.xml", "--junit=j2.xml"},
      {"--out", "a", "--update", "--update"},
      {"--out", "a", "--time-ms", "5", "--time-ms", "6"},
      {"--out", "a", "--idle-limit-ms", "5", "--idle-limit-ms", "6"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--scenario", file};
    args.insert(args.end(), c.begin(), c.end());
    EXPECT_EQ(run(args), sim::emu::kExitUsage) << c.back();
    // Works out which option the message should name from the last two words. With "--out b" the
    // word before the last is the option; with "--junit=j2.xml" it is the part before the equals
    // sign; with "--update --update" both words are options and the last one is taken.
    const std::string name = c[c.size() - 2].rfind("--", 0) == 0 && c.back().rfind("--", 0) != 0 ? c[c.size() - 2]
                             : c.back().find('=') != std::string::npos ? c.back().substr(0, c.back().find('='))
                                                                        : c.back();
    EXPECT_EQ(err_.str(), "boardsim: " + name + " is given twice (see boardsim --scenario x --help)\n");
  }
}

// Why the shipped scenarios wait on the screen: on gfxdemo with a hold added
// in its scene, the third pause is the added one and the scene is half drawn
// there, while a wait for the scene still finds it (ctest
// scenario.gfxdemo-paused runs the whole shipped scenario on it).
TEST_F(ScenarioCliTest, AnAddedPauseBreaksAPauseCountButNotAScreenWait) {
  const std::string elf = std::string(DB_SOURCE_DIR) + "/build/firmware/tests/firmware/gfxdemo_paused.elf";
  if (!fs::exists(elf)) GTEST_SKIP() << elf << " is not built (./scripts/build-firmware.sh)";
  const std::string scene = std::string(DB_SOURCE_DIR) + "/scenarios/gfxdemo/scene.png";
  // References are looked up from the scenario's folder, so the shipped picture is copied to the
  // relative path that both scenarios use.
  fs::create_directories(dir_ / "gfxdemo");
  fs::copy_file(scene, dir_ / "gfxdemo" / "scene.png");
  const std::string out = (dir_ / "out").string();
  const std::string counted =
      write("counted.yaml", "steps:\n  - wait: {pause: 3}\n  - expect-screen: {png: gfxdemo/scene.png}\n");
  // The third pause does come, so the wait passes and it is the comparison that fails, shown as
  // step 2 of 2.
  EXPECT_EQ(run({"--scenario", counted, "--image", elf, "--out", out}), sim::scenario::kExitFailed) << out_.str();
  EXPECT_NE(out_.str().find("[2/2] FAIL"), std::string::npos) << out_.str();
  // Waits for the picture itself, however many pauses come before it, and then checks the text
  // drawn there.
  const std::string shown = write("shown.yaml",
                                  "steps:\n  - wait: {screen: gfxdemo/scene.png}\n  - expect-text: {text: \"ILI9341 "
                                  "Testing...\", font: System5x7, at: [0, 32], colour: 0xFFFF}\n");
  EXPECT_EQ(run({"--scenario", shown, "--image", elf, "--out", out}), sim::emu::kExitOk) << out_.str() << err_.str();
  EXPECT_NE(out_.str().find("[1/2] PASS      608.952 ms  wait {screen: gfxdemo/scene.png}"), std::string::npos)
      << out_.str();
}

// A console wait on a real image: the console test image's board_log line,
// then its second line after it (tests/firmware/console.cpp).
TEST_F(ScenarioCliTest, AConsoleWaitSeesWhatTheProgramWrites) {
  const std::string elf = std::string(DB_SOURCE_DIR) + "/build/firmware/tests/firmware/console.elf";
  if (!fs::exists(elf)) GTEST_SKIP() << elf << " is not built (./scripts/build-firmware.sh)";
  // Each later wait looks only at console text written after the step before it was met. The third
  // asks for the greeting again and so can never be met.
  const std::string file = write("console.yaml",
                                 "steps:\n  - wait: {console: \"hello from the board\"}\n"
                                 "  - wait: {console: \"second line\", since: previous-step}\n"
                                 "  - wait: {console: \"hello from the board\", since: previous-step}\n");
  // A wait that is never met in a run without a fault is an error of the scenario, not a failed
  // check, so the status is the usage one although two steps passed.
  EXPECT_EQ(run({"--scenario", file, "--image", elf, "--out", (dir_ / "out").string()}), sim::scenario::kExitUsage)
      << out_.str() << err_.str();
  EXPECT_NE(out_.str().find("[1/3] PASS"), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("[2/3] PASS"), std::string::npos) << out_.str();
  // The greeting is written once: after the second line it never comes again.
  EXPECT_NE(out_.str().find("[3/3] ERROR"), std::string::npos) << out_.str();
  // The error quotes what the console did contain, so a misspelt wait can be told from a silent
  // program.
  EXPECT_NE(out_.str().find("the console holds"), std::string::npos) << out_.str();
}

}  // namespace
