// .vscode/launch.json and tasks.json: every debug configuration loads the
// debug build of an image of images.txt, its pre-launch task builds that same
// image's debug build and serves it on the port the debugger attaches to.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "db/image_table.h"

namespace {

using nlohmann::json;

json readJsonc(const std::string& relative) {
  std::ifstream in(std::string(DB_SOURCE_DIR) + "/" + relative);
  EXPECT_TRUE(in) << relative;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // VS Code's files allow comments.
  return json::parse(text, nullptr, true, /*ignore_comments=*/true);
}

TEST(VsCode, EachConfigurationDebugsAnImagesDebugBuildThatItsTaskBuildsAndServes) {
  const json launch = readJsonc(".vscode/launch.json");
  const json tasks = readJsonc(".vscode/tasks.json");
  std::map<std::string, std::string> commands;
  for (const json& t : tasks.at("tasks")) commands[t.at("label").get<std::string>()] = t.at("command").get<std::string>();

  ASSERT_FALSE(launch.at("configurations").empty());
  for (const json& c : launch.at("configurations")) {
    const std::string name = c.at("name").get<std::string>();
    const std::string program = c.at("program").get<std::string>();
    const db::images::Image* image = nullptr;
    for (const db::images::Image& i : db::images::kImages) {
      if (program == std::string("${workspaceFolder}/build/firmware/") + i.program + "/debug/" + i.name + ".elf") {
        image = &i;
      }
    }
    ASSERT_NE(image, nullptr) << name << ": " << program << " is no image's debug build";
    const std::string address = c.at("miDebuggerServerAddress").get<std::string>();
    const std::string port = address.substr(address.rfind(':') + 1);
    const std::string task = c.at("preLaunchTask").get<std::string>();
    ASSERT_TRUE(commands.count(task)) << name << ": no task '" << task << "'";
    EXPECT_EQ(commands[task], std::string("./run.sh ") + image->name + " --debug --gdb " + port) << name;
  }
}

// Each task's problem matcher reads a fault's file and line: the lines as
// boardsim prints them (the function and place from the image's debug
// information, after the message and its PC).
TEST(VsCode, TheProblemMatcherReadsAFaultsFileAndLine) {
  const json tasks = readJsonc(".vscode/tasks.json");
  struct Case {
    const char* line;
    const char* message;  // nullptr: not a problem
    const char* file;
    const char* number;
  };
  const Case cases[] = {
      {"boardsim: fault: write of 0x12345678 to flash at 0x00002000: flash is read-only to the CPU (PC 0x00000F26) "
       "(writeToFlash at tests/firmware/fault.cpp:10)",
       "write of 0x12345678 to flash at 0x00002000: flash is read-only to the CPU (PC 0x00000F26)",
       "tests/firmware/fault.cpp", "10"},
      {"boardsim: fault: framing fault: D/C changed to low while 1 byte(s) were still queued (PC 0x00001A2C) "
       "(ILI9341_putChar at /home/me/fw/drivers/ili9341/ILI9341.cpp:519)",
       "framing fault: D/C changed to low while 1 byte(s) were still queued (PC 0x00001A2C)",
       "/home/me/fw/drivers/ili9341/ILI9341.cpp", "519"},
      {"boardsim: fault: stack overflow (PC 0x00000F40) (anim.cpp:7)", "stack overflow (PC 0x00000F40)", "anim.cpp",
       "7"},
      // Without a place there is nothing to point at; other lines are not faults.
      {"boardsim: fault: undefined instruction (PC 0x00000F40) (board_start)", nullptr, nullptr, nullptr},
      {"boardsim: GDB server listening on 127.0.0.1:3333", nullptr, nullptr, nullptr},
      {"  faults   write of 0x12345678 to flash (writeToFlash at tests/firmware/fault.cpp:10)", nullptr, nullptr, nullptr},
  };
  ASSERT_FALSE(tasks.at("tasks").empty());
  for (const json& t : tasks.at("tasks")) {
    const std::string label = t.at("label").get<std::string>();
    const json& m = t.at("problemMatcher");
    const json& pattern = m.at("pattern");
    const std::regex re(pattern.at("regexp").get<std::string>(), std::regex::ECMAScript);
    const auto group = [&](const char* key) { return pattern.at(key).get<std::size_t>(); };
    EXPECT_EQ(m.at("fileLocation").at(0), "autoDetect") << label << ": relative and absolute files";
    for (const Case& c : cases) {
      std::smatch g;
      const std::string line = c.line;
      const bool matched = std::regex_match(line, g, re);
      if (c.message == nullptr) {
        EXPECT_FALSE(matched) << label << ": " << c.line;
        continue;
      }
      ASSERT_TRUE(matched) << label << ": " << c.line;
      EXPECT_EQ(g[group("message")].str(), c.message) << label;
      EXPECT_EQ(g[group("file")].str(), c.file) << label;
      EXPECT_EQ(g[group("line")].str(), c.number) << label;
    }
  }
}


// The editor formats only the lines a change touched, in the tree's style,
// and reads the compile commands where the host preset writes them.
TEST(VsCode, SettingsFormatTheChangedLinesAndFindTheHostBuildsCommands) {
  const json settings = readJsonc(".vscode/settings.json");
  EXPECT_EQ(settings.value("editor.formatOnSaveMode", ""), "modifications");
  EXPECT_EQ(settings.value("C_Cpp.clang_format_style", ""), "file");
  const json presets = readJsonc("CMakePresets.json");
  std::string host_dir;
  for (const json& p : presets.at("configurePresets")) {
    if (p.value("name", "") == "host") host_dir = p.value("binaryDir", "");
  }
  ASSERT_EQ(host_dir.rfind("${sourceDir}/", 0), 0u) << host_dir;
  EXPECT_EQ(settings.value("C_Cpp.default.compileCommands", ""),
            "${workspaceFolder}/" + host_dir.substr(std::string("${sourceDir}/").size()) + "/compile_commands.json");
}

}  // namespace
