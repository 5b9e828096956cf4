/*
 * Turns the results of scenario runs into a JUnit XML report, held in memory and returned as one
 * string. The totals are added up first, because the root element carries them as attributes ahead
 * of its children; then each suite with a scenario is written, with one test case per step result.
 * Text from scenarios and results passes through the escaper, which replaces what XML 1.0 cannot
 * carry, so odd bytes in a label or figure do not break the document.
 */
#include "sim/scenario/junit.h"

#include <cstdio>
#include <sstream>

namespace sim::scenario {
namespace {

// Fixed six decimals, never an exponent. The step location also passes milliseconds through here,
// so the unit is the caller's.
std::string seconds(double s) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.6f", s);
  return buf;
}

// Length of the valid UTF-8 sequence at s[i], 0 if there is none.
std::size_t utf8Length(const std::string& s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  std::size_t n = 0;
  std::uint32_t min = 0;
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0) {
    n = 2;
    min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    n = 3;
    min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    n = 4;
    min = 0x10000;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  // The shift leaves just the lead byte's payload bits. For E2 82 AC, n is 3 and the mask 0x0F, so
  // cp goes 0x2, 0x82, 0x20AC.
  std::uint32_t cp = b & (0x7Fu >> n);
  for (std::size_t k = 1; k < n; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3Fu);
  }
  // Being below min means an overlong form: C0 AF decodes to 0x2F, under 0x80, and is refused.
  // Surrogates, U+FFFE and U+FFFF are refused because XML 1.0 does not allow them.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF) return 0;
  return n;
}

}  // namespace

std::string xmlEscape(const std::string& s) {
  std::string o;
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    const std::size_t n = utf8Length(s, i);
    // Only one byte is skipped, so decoding picks up again at the next byte and a broken sequence
    // cannot swallow valid text after it.
    if (n == 0) {
      o += '?';
      ++i;
      continue;
    }
    if (n > 1) {
      o.append(s, i, n);
      i += n;
      continue;
    }
    ++i;
    switch (c) {
      case '&': o += "&amp;"; break;
      case '<': o += "&lt;"; break;
      case '>': o += "&gt;"; break;
      case '"': o += "&quot;"; break;
      case '\'': o += "&apos;"; break;
      // Written as references because a parser turns a literal newline or tab inside an attribute
      // into a space.
      case '\n': o += "&#10;"; break;
      case '\t': o += "&#9;"; break;
      default:
        // Other control characters, carriage return included, become '?'; most of them are illegal
        // in XML 1.0 even as references.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          o += '?';
        } else {
          o += c;
        }
    }
  }
  return o;
}

namespace {

struct Counts {
  std::size_t tests = 0, failures = 0, errors = 0, skipped = 0;
  // Starts with a space so it can follow another attribute directly. It leaves out skipped, which
  // the suite element adds itself.
  std::string attributes() const {
    return " tests=\"" + std::to_string(tests) + "\" failures=\"" + std::to_string(failures) + "\" errors=\"" +
           std::to_string(errors) + "\"";
  }
};

Counts countOf(const std::vector<StepResult>& results) {
  Counts c;
  c.tests = results.size();
  for (const StepResult& r : results) {
    if (r.status == Status::Fail) ++c.failures;
    if (r.status == Status::Error) ++c.errors;
    // A step still pending when the report is made counts as skipped, matching how its test case
    // is written.
    if (r.status == Status::NotRun || r.status == Status::Pending) ++c.skipped;
  }
  return c;
}

void suiteXml(std::ostringstream& x, const Scenario& s, const std::vector<StepResult>& results, double host_seconds) {
  const Counts counts = countOf(results);
  x << "  <testsuite name=\"" << xmlEscape(s.name) << "\"" << counts.attributes() << " skipped=\"" << counts.skipped
    << "\" time=\"" << seconds(host_seconds) << "\" file=\"" << xmlEscape(s.file) << "\">\n";
  x << "    <properties>\n";
  x << "      <property name=\"scenario\" value=\"" << xmlEscape(s.file) << "\"/>\n";
  x << "      <property name=\"image\" value=\"" << xmlEscape(s.image) << "\"/>\n";
  x << "    </properties>\n";
  // The index reads both lists, so the shorter one ends the loop.
  for (std::size_t i = 0; i < results.size() && i < s.steps.size(); ++i) {
    const Step& st = s.steps[i];
    const StepResult& r = results[i];
    // Step 1 gives "01 ", step 12 "12 ": names sort in step order up to 99, and steps with equal
    // labels stay distinct.
    char num[24];  // any size_t in decimal and the space
    std::snprintf(num, sizeof num, "%02zu ", i + 1);
    // A moment before the step began gives 0 instead of a negative or wrapped difference.
    const double took = toSeconds(r.time >= r.began ? r.time - r.began : 0);
    // The start tag is left open here; each case below must close it and end the element.
    x << "    <testcase name=\"" << xmlEscape(num + st.label) << "\" classname=\"" << xmlEscape("scenario." + s.name)
      << "\" time=\"" << seconds(took) << "\" file=\"" << xmlEscape(s.file) << "\" line=\"" << st.line << "\"";
    const std::string where = s.file + ":" + std::to_string(st.line) + ": step " + std::to_string(i + 1) + " (" +
                              stepKindName(st.kind) + ") at " + seconds(toSeconds(r.time) * 1000.0) + " ms emulated";
    switch (r.status) {
      case Status::Pass:
        x << ">\n      <system-out>" << xmlEscape(r.figure) << "</system-out>\n    </testcase>\n";
        break;
      case Status::Fail:
      case Status::Error: {
        const char* tag = r.status == Status::Fail ? "failure" : "error";
        // The step kind goes in unescaped, so its names must stay free of markup characters. The
        // body repeats the figure after the scenario file, line and moment.
        x << ">\n      <" << tag << " message=\"" << xmlEscape(r.figure) << "\" type=\"" << stepKindName(st.kind)
          << "\">" << xmlEscape(where + "\n" + r.figure) << "</" << tag << ">\n    </testcase>\n";
        break;
      }
      case Status::NotRun:
      case Status::Pending:
        x << ">\n      <skipped message=\"" << xmlEscape(r.figure.empty() ? "not run" : r.figure) << "\"/>\n    </testcase>\n";
        break;
    }
  }
  x << "  </testsuite>\n";
}

}  // namespace

std::string junitXml(const std::vector<SuiteResult>& suites) {
  Counts all;
  double seconds_all = 0;
  for (const SuiteResult& s : suites) {
    const Counts c = countOf(s.results);
    all.tests += c.tests;
    all.failures += c.failures;
    all.errors += c.errors;
    seconds_all += s.host_seconds;
  }
  // The scenario's name is used only for a single suite, and the null test must come before it is
  // read.
  const std::string name = suites.size() == 1 && suites[0].scenario != nullptr
                               ? "boardsim scenario " + suites[0].scenario->name
                               : "boardsim scenarios";
  std::ostringstream x;
  x << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  x << "<testsuites name=\"" << xmlEscape(name) << "\"" << all.attributes() << " time=\"" << seconds(seconds_all)
    << "\">\n";
  for (const SuiteResult& s : suites) {
    if (s.scenario != nullptr) suiteXml(x, *s.scenario, s.results, s.host_seconds);
  }
  x << "</testsuites>\n";
  return x.str();
}

// Wraps the one result in a list, so both forms share the same output path. The scenario pointer
// is needed only during the call.
std::string junitXml(const Scenario& s, const std::vector<StepResult>& results, double host_seconds) {
  return junitXml(std::vector<SuiteResult>{SuiteResult{&s, results, host_seconds}});
}

}  // namespace sim::scenario
