// docs/ci/firmware-ci.yml, the CI job for a firmware repository of one's
// own: valid YAML of a workflow (jobs with steps), and every boardsim
// option its commands use is one boardsim takes (an option renamed here
// would break every repository that copied the job).
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <set>
#include <sstream>
#include <string>

#include "sim/boardsim/boardsim.h"

namespace {

std::string helpOf(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  sim::emu::boardsimMain(args, out, err);
  return out.str();
}

TEST(CiWorkflow, ItsBoardsimCommandsUseOptionsBoardsimTakes) {
  const YAML::Node doc = YAML::LoadFile(std::string(DB_SOURCE_DIR) + "/docs/ci/firmware-ci.yml");
  ASSERT_TRUE(doc["jobs"].IsMap());
  const std::string help = helpOf({"--help"}) + helpOf({"--scenario", "x", "--help"});
  std::set<std::string> used;
  std::size_t boardsim_lines = 0;
  for (const auto& job : doc["jobs"]) {
    ASSERT_TRUE(job.second["steps"].IsSequence()) << job.first.as<std::string>();
    for (const auto& step : job.second["steps"]) {
      ASSERT_TRUE(step.IsMap());
      if (!step["run"]) continue;
      std::istringstream lines(step["run"].as<std::string>());
      for (std::string line; std::getline(lines, line);) {
        if (line.find("boardsim ") == std::string::npos) continue;
        ++boardsim_lines;
        std::istringstream words(line);
        for (std::string w; words >> w;) {
          if (w.rfind("--", 0) == 0) used.insert(w.substr(0, w.find('=')));
        }
      }
    }
  }
  EXPECT_GE(boardsim_lines, 2u) << "the scenarios and the report pages";
  for (const char* needed : {"--scenario", "--junit", "--out"}) EXPECT_TRUE(used.count(needed)) << needed;
  for (const std::string& o : used) {
    EXPECT_NE(help.find("  " + o + " "), std::string::npos) << o << " is not in boardsim's help";
  }
}

}  // namespace
