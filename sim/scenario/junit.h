// JUnit XML results of a scenario run, the form CI servers display: one
// test suite per scenario, one test case per step, a failure (or error, or
// skipped) element carrying the step's figures.
#ifndef SIM_SCENARIO_JUNIT_H
#define SIM_SCENARIO_JUNIT_H

#include <string>
#include <vector>

#include "sim/scenario/engine.h"
#include "sim/scenario/scenario.h"

namespace sim::scenario {

// One scenario's run, one test suite.
struct SuiteResult {
  const Scenario* scenario = nullptr;
  std::vector<StepResult> results;
  double host_seconds = 0;
};

// Test case times are the emulated time each step took (a wait: how long it
// waited), a suite's time the host time of its whole run; the document's
// counts and time are the sums over its suites.
std::string junitXml(const std::vector<SuiteResult>& suites);
std::string junitXml(const Scenario& s, const std::vector<StepResult>& results, double host_seconds);

// Text made safe for XML 1.0 attribute values and character data: markup
// characters escaped, control characters and broken UTF-8 replaced.
std::string xmlEscape(const std::string& s);

}  // namespace sim::scenario

#endif  // SIM_SCENARIO_JUNIT_H
