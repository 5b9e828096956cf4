// JUnit XML of a scenario run: valid against the JUnit schema (checked by
// libxml2's schema validator), with one test case per step and the figures
// in the failure messages.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>

#include <string>
#include <utility>
#include <vector>

#include "scenario_support.h"
#include "sim/scenario/junit.h"

namespace {

// Runs a short scenario, turns its results into JUnit XML and reads that text back with libxml2,
// so the checks see what a real XML reader would see. The parsed tree is first validated against
// the schema, then walked from the root through suites and cases to compare counts, names and
// messages. Node pointers taken from the tree belong to this holder and are valid only while it
// lives. The escaping of text is also tested directly, without a run.
struct Doc {
  xmlDocPtr doc = nullptr;
  explicit Doc(const std::string& text)
      : doc(xmlReadMemory(text.data(), static_cast<int>(text.size()), "junit.xml", nullptr, XML_PARSE_NONET)) {}
  // xmlFreeDoc accepts null, which is what a failed parse leaves here. Copying is deleted because
  // two holders would free the same tree twice.
  ~Doc() { xmlFreeDoc(doc); }
  Doc(const Doc&) = delete;
  Doc& operator=(const Doc&) = delete;
};

// A missing attribute reads as an empty string. xmlGetProp returns an allocated copy, so it is
// freed once the std::string holds the text.
std::string attr(xmlNodePtr n, const char* name) {
  xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
  std::string s = v ? reinterpret_cast<const char*>(v) : "";
  xmlFree(v);
  return s;
}

// Direct child elements only: text nodes and deeper levels are skipped.
std::vector<xmlNodePtr> children(xmlNodePtr n, const char* name) {
  std::vector<xmlNodePtr> out;
  for (xmlNodePtr c = n->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && std::string(reinterpret_cast<const char*>(c->name)) == name) out.push_back(c);
  return out;
}

// Errors of validating the document against the schema, "" when valid.
std::string schemaErrors(xmlDocPtr doc) {
  std::string errors;
  xmlSchemaParserCtxtPtr pc = xmlSchemaNewParserCtxt(JUNIT_XSD);
  xmlSchemaPtr schema = xmlSchemaParse(pc);
  // Returns a text instead of "", so a schema that fails to load cannot pass for a valid document.
  if (!schema) {
    xmlSchemaFreeParserCtxt(pc);
    return "the schema does not load";
  }
  xmlSchemaValidCtxtPtr vc = xmlSchemaNewValidCtxt(schema);
  // libxml2 takes a plain function pointer, so the lambda captures nothing and reaches errors
  // through the context argument.
  xmlSchemaSetValidStructuredErrors(
      vc, [](void* ctx, xmlErrorPtr e) { *static_cast<std::string*>(ctx) += e->message ? e->message : "?"; }, &errors);
  const int rc = xmlSchemaValidateDoc(vc, doc);
  // A non-zero code without any message must still give a non-empty result.
  if (rc != 0 && errors.empty()) errors = "invalid (" + std::to_string(rc) + ")";
  xmlSchemaFreeValidCtxt(vc);
  xmlSchemaFree(schema);
  xmlSchemaFreeParserCtxt(pc);
  return errors;
}

TEST(JunitTest, OneTestCasePerStepValidAgainstTheSchema) {
  scentest::Stream s;
  s.startUp();
  s.idleMs(15);
  s.cmd(0x00);
  // A name and a text with markup characters and a control character.
  const auto sc = scentest::scenarioOf(R"(
name: "a <b> & 'c'"
steps:
  - wait: {pause: 1}
  - expect-bytes: {count: 6}
  - expect-link: {bytes: "C:11 C:28"}
  - wait: {ms: 500}
  - expect-no-fault
)");
  // Five steps for every outcome: two pass, the link step fails because the second byte is C:29
  // and not C:28, the 500 ms wait ends in an error, and the last step is skipped.
  const auto run = scentest::runEngine(sc, s.events, s.t);
  const std::string xml = sim::scenario::junitXml(sc, run.results, 0.25);
  Doc d(xml);
  ASSERT_NE(d.doc, nullptr) << xml;
  EXPECT_EQ(schemaErrors(d.doc), "") << xml;

  xmlNodePtr root = xmlDocGetRootElement(d.doc);
  ASSERT_EQ(std::string(reinterpret_cast<const char*>(root->name)), "testsuites");
  const auto suites = children(root, "testsuite");
  ASSERT_EQ(suites.size(), 1u);
  // The parser has undone the escaping, so the name must come back exactly as written in the
  // scenario.
  EXPECT_EQ(attr(suites[0], "name"), "a <b> & 'c'");
  EXPECT_EQ(attr(suites[0], "tests"), "5");
  EXPECT_EQ(attr(suites[0], "failures"), "1");
  EXPECT_EQ(attr(suites[0], "errors"), "1");
  EXPECT_EQ(attr(suites[0], "skipped"), "1");
  EXPECT_EQ(attr(suites[0], "time"), "0.250000");
  const auto cases = children(suites[0], "testcase");
  ASSERT_EQ(cases.size(), 5u);
  EXPECT_EQ(attr(cases[0], "name"), "01 wait {pause: 1}");
  EXPECT_EQ(attr(cases[0], "line"), "4");
  EXPECT_TRUE(children(cases[1], "failure").empty());
  const auto failure = children(cases[2], "failure");
  ASSERT_EQ(failure.size(), 1u);
  EXPECT_NE(attr(failure[0], "message").find("byte 2 since 0.000 ms is C:29"), std::string::npos) << attr(failure[0], "message");
  EXPECT_EQ(attr(failure[0], "type"), "expect-link");
  const auto error = children(cases[3], "error");
  ASSERT_EQ(error.size(), 1u);
  EXPECT_NE(attr(error[0], "message").find("never met"), std::string::npos);
  EXPECT_EQ(children(cases[4], "skipped").size(), 1u);
}

TEST(JunitTest, TextIsEscapedForXml) {
  EXPECT_EQ(sim::scenario::xmlEscape("a<b>&\"'"), "a&lt;b&gt;&amp;&quot;&apos;");
  // 0x01 is not allowed in XML 1.0 and 0xFF never occurs in UTF-8, so each becomes one question
  // mark; valid multi-byte text passes unchanged.
  EXPECT_EQ(sim::scenario::xmlEscape(std::string("x\x01y\xFFz", 5)), "x?y?z");
  EXPECT_EQ(sim::scenario::xmlEscape("Привет"), "Привет");
}

// UTF-8 that no XML document may hold comes out as '?' a byte: a surrogate
// half (ED A0 80 is U+D800, ED BF BF U+DFFF), an overlong form (C0 AF), a
// code point above U+10FFFF (F4 90 80 80), the non-character U+FFFE; the
// code points just beside them (U+D7FF, U+10FFFF) pass whole.
TEST(JunitTest, UtfEightThatXmlCannotHoldBecomesQuestionMarks) {
  const std::pair<std::string, std::string> cases[] = {
      {"\xED\xA0\x80", "???"},          {"\xED\xBF\xBF", "???"},        {"\xC0\xAF", "??"},
      {"\xF4\x90\x80\x80", "????"},    {"\xEF\xBF\xBE", "???"},        {"\xED\x9F\xBF", "\xED\x9F\xBF"},
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(sim::scenario::xmlEscape(in), out) << "input of " << in.size() << " bytes";
}

}  // namespace
