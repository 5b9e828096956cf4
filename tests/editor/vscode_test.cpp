// .vscode/launch.json and tasks.json: every debug configuration loads the
// debug build of an image of images.txt, its pre-launch task builds that same
// image's debug build and serves it on the port the debugger attaches to.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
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

}  // namespace
