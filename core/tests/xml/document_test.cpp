#include "xml/document.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tessaly::xml {
namespace {

// A compact picture of a tree: name=value(children...), for one-line cases.
std::string shape(const Element& e) {
  std::string out = e.name;
  if (e.value) out += "=" + *e.value;
  if (!e.children.empty()) {
    out += "(";
    for (std::size_t i = 0; i < e.children.size(); ++i) {
      if (i > 0) out += " ";
      out += shape(e.children[i]);
    }
    out += ")";
  }
  return out;
}

std::size_t depth(const Element& e) {
  std::size_t levels = 1;
  const Element* at = &e;
  while (!at->children.empty()) {
    at = &at->children.front();
    ++levels;
  }
  return levels;
}

struct Case {
  const char* what;
  std::string text;
  // none: no document; else the root's shape, its form and whether complete
  std::optional<std::string> root;
  bool is_xml = false;
  bool complete = true;
};

TEST(ReadDocument, FormsAndTrees) {
  const std::string xml = "<project><host val=\"a\"/></project>";
  const Case cases[] = {
      {"byte order mark, line feed and spaces before XML", "\xEF\xBB\xBF\n  " + xml, "(host=a)",
       true},
      {"twenty spaces before XML", std::string(20, ' ') + xml, "(host=a)", true},
      {"empty text", "", std::nullopt},
      {"white space only", " \t\r\n\f", std::nullopt},
      {"byte order mark only", "\xEF\xBB\xBF", std::nullopt},
      {"JSON array", "[1, 2]", std::nullopt},
      {"JSON number", "42", std::nullopt},
      {"JSON string", "\"<a/>\"", std::nullopt},
      {"not JSON", "ssh_config", std::nullopt},
      {"JSON member first by key is taken", R"({"b": {"x": "1"}, "a": {"y": "2"}})", "(y=2)"},
      {"JSON first member holding a number", R"({"a": 5, "b": {"x": "1"}})", ""},
      {"JSON empty object", "{}", ""},
      {"JSON values", R"({"p": {"port": 2222, "on": true, "off": false, "none": null,
                              "list": ["a", "b"], "f": 2222.0, "s": "x"}})",
       "(f=2222.0 list(ITEM=a ITEM=b) none off=false on=true port=2222 s=x)"},
      {"JSON members sorted by bytes, the last of a repeated key counts",
       R"({"p": {"b": "1", "B": "2", "b": "3"}})", "(B=2 b=3)"},
      {"XML text content is no value", "<r><host>example.com</host></r>", "(host)", true},
      {"XML other attributes are not kept", "<r><a id=\"1\" val=\"v\"/></r>", "(a=v)", true},
      {"XML root of any name, second top-level element ignored",
       "<anything><a val=\"1\"/></anything><second><b/></second>", "(a=1)", true},
      {"XML references resolved", "<r><a val=\"&lt;&amp;&#65;&#x42;&quot;\"/></r>", "(a=<&AB\")",
       true},
      {"XML unknown entity leaves no value",
       "<!DOCTYPE r [<!ENTITY e \"x\">]><r><a val=\"&e;\"/></r>", "(a)", true},
      {"XML comments and declarations skipped",
       "<?xml version=\"1.0\"?><!-- c --><r><![CDATA[x]]><a val=\"1\"/></r>", "(a=1)", true},
      {"XML root never closed", "<r><a val=\"1\"/><b><c val=\"2\"/>", "(a=1 b(c=2))", true, false},
      {"XML broken part way", "<r><a val=\"1\"/><b val=\"2\"></c></r>", "(a=1 b=2)", true, false},
      {"XML cut at a NUL byte", std::string("<r><a val=\"1\"/>\0</r>", 20), "(a=1)", true, false},
      {"XML without any element", "<!-- only a comment -->", std::nullopt},
      {"bad UTF-8 in XML replaced", "<r><a val=\"\xFF\"/></r>", "(a=\xEF\xBF\xBD)", true},
  };
  for (const Case& c : cases) {
    const auto document = read_document(c.text);
    if (!c.root) {
      EXPECT_FALSE(document.has_value()) << c.what;
      continue;
    }
    ASSERT_TRUE(document.has_value()) << c.what;
    EXPECT_EQ(shape(document->root), *c.root) << c.what;
    EXPECT_EQ(document->is_xml, c.is_xml) << c.what;
    EXPECT_EQ(document->complete, c.complete) << c.what;
  }
}

TEST(ReadDocument, DeepXmlStopsAtTheDepthBoundKeepingWhatWasRead) {
  constexpr std::size_t LEVELS = 100000;
  std::string text;
  for (std::size_t i = 0; i < LEVELS; ++i) text += "<a>";
  for (std::size_t i = 0; i < LEVELS; ++i) text += "</a>";
  const auto document = read_document(text);
  ASSERT_TRUE(document.has_value());
  EXPECT_FALSE(document->complete);
  EXPECT_EQ(depth(document->root), MAX_DEPTH);

  std::string shallow;
  for (std::size_t i = 0; i < MAX_DEPTH; ++i) shallow += "<a>";
  for (std::size_t i = 0; i < MAX_DEPTH; ++i) shallow += "</a>";
  const auto at_bound = read_document(shallow);
  ASSERT_TRUE(at_bound.has_value());
  EXPECT_TRUE(at_bound->complete);
  EXPECT_EQ(depth(at_bound->root), MAX_DEPTH);
}

TEST(ReadDocument, DeepJsonIsNoDocument) {
  std::string text = "{\"a\":";
  for (int i = 0; i < 100000; ++i) text += "[";
  EXPECT_FALSE(read_document(text).has_value());
}

TEST(ReadDocument, ChildIsTheFirstOfItsNameCaseCounting) {
  const auto document = read_document("<r><Host val=\"0\"/><host val=\"1\"/><host val=\"2\"/></r>");
  ASSERT_TRUE(document.has_value());
  const Element* host = child(document->root.children, "host");
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->value, "1");
  EXPECT_EQ(child(document->root.children, "HOST"), nullptr);
}

}  // namespace
}  // namespace tessaly::xml
