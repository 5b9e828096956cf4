// Golden files: the expected output of a test kept as a file beside it
// (a demo screen as a PNG, a text as text), compared exactly.
//
// On a mismatch the actual output is saved beside the test's build folder and
// the failure message prints the command that accepts it. With the variable
// DB_ACCEPT_GOLDEN=1 in the environment (set by `./test.sh --accept`), the
// actual output is written to the golden path instead and the check passes:
// that is the one way goldens are rewritten.
#ifndef TESTS_SUPPORT_GOLDEN_H
#define TESTS_SUPPORT_GOLDEN_H

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sim/picture/picture.h"

namespace golden {

// The environment variable the accept command sets.
inline constexpr const char* kAcceptVariable = "DB_ACCEPT_GOLDEN";

// True when this test run is to rewrite goldens rather than check them.
bool accepting();

// Compares `actual` with the PNG at `golden_file`. On a mismatch writes it to
// `actual_dir`/<file name> and fails with the accept command.
testing::AssertionResult matchesPng(const sim::Picture& actual, const std::filesystem::path& golden_file,
                                    const std::filesystem::path& actual_dir);

// The same for a text (compared byte for byte).
testing::AssertionResult matchesText(const std::string& actual, const std::filesystem::path& golden_file,
                                     const std::filesystem::path& actual_dir);

}  // namespace golden

#endif  // TESTS_SUPPORT_GOLDEN_H
