/*
 * Turns a JUnit XML text into a JUnitFile that holds the suites with their cases' outcomes, plus a
 * list of problems. ReadJUnit parses the text in memory and validates it against the schema, with
 * libxml's messages collected through SchemaError into problems. It then walks the root's
 * testsuite children, counting cases and outcome elements per suite and comparing each count with
 * its attribute. The suite totals are then checked against the root's attributes. When the text is
 * not well-formed, the result has that one problem and no suites.
 */
#pragma once
// Reads a JUnit XML file as a CI server would: parses it, validates it
// against tests/batch/junit.xsd and checks that every count agrees with the
// elements it counts. Header-only; the test links libxml2.

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>

#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace vk::batch::test {

struct JUnitCase {
  std::string name;
  // Starts as "pass" and becomes the name of the case's last failure, error or skipped child.
  std::string outcome;  // "pass", "failure", "error", "skipped"
  std::string message;
  std::string text;
};

struct JUnitSuite {
  std::string name;
  std::map<std::string, std::string> properties;
  std::vector<JUnitCase> cases;
};

struct JUnitFile {
  std::vector<JUnitSuite> suites;
  std::vector<std::string> problems;  // empty when the file is valid and consistent
};

namespace detail {

// A missing attribute reads as an empty string, so CheckCount treats an absent attribute the same
// as an empty one.
inline std::string Attr(xmlNode* node, const char* name) {
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  std::string text = value != nullptr ? reinterpret_cast<const char*>(value) : "";
  xmlFree(value);
  return text;
}

inline std::string Text(xmlNode* node) {
  xmlChar* value = xmlNodeGetContent(node);
  std::string text = value != nullptr ? reinterpret_cast<const char*>(value) : "";
  xmlFree(value);
  return text;
}

inline bool Is(xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

// Used for both errors and warnings, with the problems vector as its context. Each message is
// formatted into a 1024-byte buffer, so longer ones are cut, and is then stored with a "schema: "
// prefix.
inline void SchemaError(void* context, const char* format, ...) {
  va_list args;
  va_start(args, format);
  char text[1024];
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  static_cast<std::vector<std::string>*>(context)->push_back(std::string("schema: ") + text);
}

// Checks one of the count attributes against the elements counted.
inline void CheckCount(std::vector<std::string>& problems, xmlNode* node, const char* attribute, std::size_t counted,
                       bool required) {
  // A required count must be present and equal. An optional one is compared only when present. For
  // example, tests="3" over two testcase elements adds 'COM1: tests="3" but 2 counted'.
  const std::string value = Attr(node, attribute);
  if (value.empty() && !required) return;
  if (value != std::to_string(counted)) {
    problems.push_back(Attr(node, "name") + ": " + attribute + "=\"" + value + "\" but " + std::to_string(counted) +
                       " counted");
  }
}

}  // namespace detail

inline JUnitFile ReadJUnit(const std::string& xml) {
  using namespace detail;
  JUnitFile file;
  // XML_PARSE_NONET keeps the parser from fetching anything over the network.
  xmlDoc* doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "junit.xml", nullptr, XML_PARSE_NONET);
  if (doc == nullptr) {
    file.problems.push_back("not well-formed XML");
    return file;
  }
  xmlSchemaParserCtxt* parser = xmlSchemaNewParserCtxt(VK_SOURCE_DIR "/tests/batch/junit.xsd");
  xmlSchema* schema = parser != nullptr ? xmlSchemaParse(parser) : nullptr;
  xmlSchemaValidCtxt* validator = schema != nullptr ? xmlSchemaNewValidCtxt(schema) : nullptr;
  if (validator == nullptr) {
    file.problems.push_back("cannot load tests/batch/junit.xsd");
  } else {
    xmlSchemaSetValidErrors(validator, SchemaError, SchemaError, &file.problems);
    // A failed validation that produced no message is still recorded as "schema: invalid".
    if (xmlSchemaValidateDoc(validator, doc) != 0 && file.problems.empty()) file.problems.push_back("schema: invalid");
  }
  std::size_t total[4] = {};  // tests, failures, errors, skipped
  xmlNode* root = xmlDocGetRootElement(doc);
  // The walk goes ahead even after a schema failure, so the count checks report their own problems
  // as well.
  for (xmlNode* suiteNode = root->children; suiteNode != nullptr; suiteNode = suiteNode->next) {
    if (!Is(suiteNode, "testsuite")) continue;
    JUnitSuite suite;
    suite.name = Attr(suiteNode, "name");
    std::size_t counts[4] = {};
    for (xmlNode* child = suiteNode->children; child != nullptr; child = child->next) {
      if (Is(child, "properties")) {
        for (xmlNode* p = child->children; p != nullptr; p = p->next) {
          if (Is(p, "property")) suite.properties[Attr(p, "name")] = Attr(p, "value");
        }
      }
      if (!Is(child, "testcase")) continue;
      JUnitCase c;
      c.name = Attr(child, "name");
      c.outcome = "pass";
      ++counts[0];
      for (xmlNode* o = child->children; o != nullptr; o = o->next) {
        // Each outcome child raises its own count. A case with two outcome children is counted
        // under both and keeps the last one's kind, message and text.
        for (auto [index, kind] : {std::pair{1, "failure"}, std::pair{2, "error"}, std::pair{3, "skipped"}}) {
          if (!Is(o, kind)) continue;
          ++counts[index];
          c.outcome = kind;
          c.message = Attr(o, "message");
          c.text = Text(o);
        }
      }
      suite.cases.push_back(std::move(c));
    }
    CheckCount(file.problems, suiteNode, "tests", counts[0], true);
    CheckCount(file.problems, suiteNode, "failures", counts[1], true);
    CheckCount(file.problems, suiteNode, "errors", counts[2], true);
    CheckCount(file.problems, suiteNode, "skipped", counts[3], false);
    for (int i = 0; i < 4; ++i) total[i] += counts[i];
    file.suites.push_back(std::move(suite));
  }
  // Every count is optional on the root but must equal the sum over all suites when it is present.
  CheckCount(file.problems, root, "tests", total[0], false);
  CheckCount(file.problems, root, "failures", total[1], false);
  CheckCount(file.problems, root, "errors", total[2], false);
  CheckCount(file.problems, root, "skipped", total[3], false);
  // Frees in the reverse order of creation. Each object is freed only if it was made, since
  // loading the schema can stop at any stage.
  if (validator != nullptr) xmlSchemaFreeValidCtxt(validator);
  if (schema != nullptr) xmlSchemaFree(schema);
  if (parser != nullptr) xmlSchemaFreeParserCtxt(parser);
  xmlFreeDoc(doc);
  return file;
}

}  // namespace vk::batch::test
