/*
 * Compares a test's picture or text with its stored golden and returns a gtest result whose
 * failure message tells how to accept the new output. Both checks ask the environment first: when
 * accepting, a golden that differs or cannot be read is written anew and the check passes.
 * Otherwise only equality passes, and the actual output is saved under the golden's file name in
 * the caller's directory before the failure is reported.
 */
#include "tests/support/golden.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "sim/picture/atomic_file.h"
#include "sim/picture/png.h"

namespace golden {
namespace {

namespace fs = std::filesystem;

// Streaming a path puts it in double quotes, so the printed cp command still works when a
// directory name contains blanks.
std::string acceptHint(const fs::path& saved, const fs::path& golden_file) {
  std::ostringstream m;
  m << "\n  actual saved as " << saved << "\n  accept every changed golden with: ./test.sh --accept"
    << "\n  (or this one alone: cp " << saved << " " << golden_file << ")";
  return m.str();
}

// An empty file gives true and an empty string, which keeps it distinct from a golden that cannot
// be opened.
bool readFile(const fs::path& path, std::string* out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return !f.bad();
}

bool writeFile(const fs::path& path, const std::string& text, std::string* error) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  const std::string tmp = sim::temporaryPathFor(path.string());
  {
    // The inner block closes the stream before commitTemporary is given the path.
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f << text;
    // Without the flush, a write that fails while the buffer is emptied would show only in the
    // destructor, after the state was tested.
    f.flush();
    if (!f) {
      *error = tmp + ": cannot write";
      return false;
    }
  }
  return sim::commitTemporary(tmp, path.string(), error);
}

}  // namespace

bool accepting() {
  const char* v = std::getenv(kAcceptVariable);
  // Exactly "1" switches accepting on; unset, empty, "0" or "true" all leave the goldens checked.
  return v != nullptr && std::string(v) == "1";
}

testing::AssertionResult matchesPng(const sim::Picture& actual, const fs::path& golden_file,
                                    const fs::path& actual_dir) {
  std::string err;
  if (accepting()) {
    sim::Picture old;
    // An identical golden is left untouched on disk.
    if (sim::readPng(golden_file.string(), &old, &err) && old == actual) return testing::AssertionSuccess();
    std::error_code ec;
    fs::create_directories(golden_file.parent_path(), ec);
    if (!sim::writePng(golden_file.string(), actual, &err)) {
      return testing::AssertionFailure() << "cannot accept " << golden_file << ": " << err;
    }
    return testing::AssertionSuccess();
  }
  sim::Picture want;
  const bool have = sim::readPng(golden_file.string(), &want, &err);
  if (have && want == actual) return testing::AssertionSuccess();
  const fs::path saved = actual_dir / golden_file.filename();
  std::error_code ec;
  fs::create_directories(actual_dir, ec);
  std::string werr;
  if (!sim::writePng(saved.string(), actual, &werr)) {
    return testing::AssertionFailure() << "picture differs from " << golden_file << " and saving it failed: " << werr;
  }
  auto f = testing::AssertionFailure();
  if (!have) {
    f << "no golden picture " << golden_file << " (" << err << ")";
  } else if (want.width != actual.width || want.height != actual.height) {
    f << "picture is " << actual.width << "x" << actual.height << ", the golden " << golden_file << " is "
      << want.width << "x" << want.height;
  } else {
    // The loops take their bounds from the actual picture and index the golden with them, so this
    // count needs the sizes found equal above.
    std::size_t differ = 0;
    for (int y = 0; y < actual.height; ++y) {
      for (int x = 0; x < actual.width; ++x) differ += actual.at(x, y) == want.at(x, y) ? 0 : 1;
    }
    f << "picture differs from " << golden_file << " in " << differ << " pixels";
  }
  return f << acceptHint(saved, golden_file);
}

testing::AssertionResult matchesText(const std::string& actual, const fs::path& golden_file,
                                     const fs::path& actual_dir) {
  std::string err;
  if (accepting()) {
    std::string old;
    if (readFile(golden_file, &old) && old == actual) return testing::AssertionSuccess();
    if (!writeFile(golden_file, actual, &err)) return testing::AssertionFailure() << "cannot accept: " << err;
    return testing::AssertionSuccess();
  }
  std::string want;
  const bool have = readFile(golden_file, &want);
  if (have && want == actual) return testing::AssertionSuccess();
  const fs::path saved = actual_dir / golden_file.filename();
  if (!writeFile(saved, actual, &err)) {
    return testing::AssertionFailure() << "text differs from " << golden_file << " and saving it failed: " << err;
  }
  auto f = testing::AssertionFailure();
  if (!have) {
    f << "no golden file " << golden_file;
  } else {
    // Length of the common prefix: "abc" against "abd" gives 2, "abc" against "abcd" gives 3, and
    // there the two byte counts show the difference.
    std::size_t at = 0;
    while (at < want.size() && at < actual.size() && want[at] == actual[at]) ++at;
    f << "text differs from " << golden_file << " from byte " << at << " (" << actual.size() << " bytes, golden "
      << want.size() << ")";
  }
  return f << acceptHint(saved, golden_file);
}

}  // namespace golden
