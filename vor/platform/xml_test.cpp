// The XML document facility, whatever backend is behind it.
#include "vor/platform/xml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

using vor::platform::Failure;
using vor::platform::FailureKind;
using vor::platform::XmlDocument;
using vor::platform::XmlElement;

TEST(XmlDocumentTest, ElementsAttributesAndText) {
  // The input has escaped bytes ahead of the declaration, plus a comment and a CDATA section
  // between and inside the Service elements; none of these may add children.
  const XmlDocument doc = XmlDocument::Parse(
      "\xEF\xBB\xBF<?xml version=\"1.0\"?><Library Name=\"Calc\"><Service Name=\"A\"><Op>sum</Op></Service>"
      "<!-- note --><Service Name=\"B\">x<![CDATA[<y>]]>z</Service></Library>");
  const XmlElement root = doc.DocumentElement();
  ASSERT_FALSE(root.IsNull());
  EXPECT_EQ(root.Name(), "Library");
  EXPECT_EQ(root.Attribute("Name"), "Calc");
  EXPECT_FALSE(root.Attribute("name").has_value());  // names are exact
  // Two children: the comment between the Service elements is not counted.
  ASSERT_EQ(root.Children().size(), 2u);
  ASSERT_EQ(root.Children("Service").size(), 2u);
  // Child returns the first match in document order, so "A" rather than "B".
  EXPECT_EQ(root.Child("Service").Attribute("Name"), "A");
  // The CDATA content joins the plain text around it unchanged: "x" + "<y>" + "z".
  EXPECT_EQ(root.Children("Service")[1].Text(), "x<y>z");
  // The root's text concatenates descendants in document order: "sum" from A's Op, then "x<y>z"
  // from B; the comment contributes nothing.
  EXPECT_EQ(root.Text(), "sumx<y>z");
  EXPECT_TRUE(root.Child("Missing").IsNull());
  EXPECT_EQ(root.Child("Missing").Name(), "");
  EXPECT_TRUE(root.Child("Missing").Children().empty());
}

TEST(XmlDocumentTest, OuterXmlParsesBackToAnEqualElement) {
  // An escaped & in the attribute and an escaped < in the text make the round trip check that
  // serialising escapes them again, so a second parse restores them.
  const XmlDocument doc = XmlDocument::Parse("<a x=\"1 &amp; 2\"><b>\xC3\xA9 &lt;</b><c/></a>");
  const std::string outer = doc.DocumentElement().OuterXml();
  EXPECT_EQ(outer.find("<?xml"), std::string::npos);
  const XmlDocument again = XmlDocument::Parse(outer);
  // Serialising the reparsed element must give the same text, so OuterXml is stable over a second
  // pass.
  EXPECT_EQ(again.DocumentElement().OuterXml(), outer);
  EXPECT_EQ(again.DocumentElement().Attribute("x"), "1 & 2");
  EXPECT_EQ(again.DocumentElement().Child("b").Text(), "\xC3\xA9 <");
  // An element handle keeps its document alive.
  XmlElement kept;
  {
    // kept is read after temp's scope ends; the handle shares ownership of the document, so its
    // name is still there.
    const XmlDocument temp = XmlDocument::Parse("<t><u/></t>");
    kept = temp.DocumentElement().Child("u");
  }
  EXPECT_EQ(kept.Name(), "u");
}

TEST(XmlDocumentTest, MalformedTextRaises) {
  std::string many = "<a";
  for (int i = 0; i < 100; ++i) many += " n" + std::to_string(i) + "='1'";
  for (const std::string& text : {std::string(), std::string("<a>"), std::string("<a></b>"), std::string("just text"),
                                  std::string("<a x='1' x='2'/>"), many + " n7='2'/>"}) {
    try {
      XmlDocument::Parse(text);
      ADD_FAILURE() << "parsed: " << text;
    } catch (const Failure& e) {
      // Every malformed case must arrive as a Failure of kind Xml with some text; the wording is
      // not checked.
      EXPECT_EQ(e.Kind(), FailureKind::Xml) << text;
      EXPECT_FALSE(e.Text().empty()) << text;
    }
  }
  EXPECT_NO_THROW(XmlDocument::Parse(many + "/>"));
}

// The same services fragment as a standalone document, without declaration or comment.
const char kServices[] =
    "<Library Name=\"Demo\">\n"
    "  <Services>\n"
    "    <Service Name=\"First\"><Doc>caf\xC3\xA9 &amp; <![CDATA[<raw>]]> \xE4\xB8\xAD</Doc></Service>\n"
    "    <Service Name=\"Second\" Note=\"a &lt; b &quot;q&quot;\"/>\n"
    "    <x:Other xmlns:x=\"urn:x\" x:Flag=\"1\">text<Inner>more</Inner>end</x:Other>\n"
    "  </Services>\n"
    "</Library>\n";

TEST(XmlDocumentTest, PrefixedNamesEscapesAndEmptyHandles) {
  const XmlDocument doc = XmlDocument::Parse(kServices);
  const XmlElement services = doc.DocumentElement().Child("Services");
  const std::vector<XmlElement> all = services.Children();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].Attribute("Note"), "a < b \"q\"");
  EXPECT_EQ(all[2].Name(), "x:Other");
  EXPECT_EQ(all[2].Attribute("x:Flag"), "1");
  EXPECT_EQ(services.Children("Nothing").size(), 0u);
  // Blanks next to markup inside text are kept; text of descendants comes in document order.
  EXPECT_EQ(all[0].Child("Doc").Text(), "caf\xC3\xA9 & <raw> \xE4\xB8\xAD");
  // x:Other's text is "text", then "more" from Inner, then "end", with nothing added between them.
  EXPECT_EQ(all[2].Text(), "textmoreend");

  // An empty handle from a missing child must answer empty text, empty OuterXml, no attribute and
  // another empty handle.
  const XmlElement none = services.Child("Nothing");
  EXPECT_FALSE(none);
  EXPECT_EQ(none.Text(), "");
  EXPECT_EQ(none.OuterXml(), "");
  EXPECT_FALSE(none.Attribute("Name").has_value());
  EXPECT_FALSE(none.Child("Doc"));
}

TEST(XmlDocumentTest, OuterXmlIsCompactAndTheSameOnEveryBackend) {
  // XML-typed values travel as this text, so it must not depend on the parser behind it: no
  // indentation, no comments, blank text between elements left out, empty elements closed as <c/>.
  const XmlDocument doc = XmlDocument::Parse(
      "<a x=\"1\" t=\"&amp;&lt;&gt;&quot;'&#9;\">\n  <b>\xC3\xA9 &amp; &lt;&gt;</b>\n  <!-- note -->\n  <c/>\n"
      "  <d><![CDATA[<raw>]]></d>\n</a>");
  // The expected text fixes one serialisation for every backend: attribute values escape &, < and
  // " but leave > and ' as they are, the tab becomes &#09;, element text keeps &gt;, blank text
  // and the comment are dropped, c stays <c/> and the CDATA section is kept.
  EXPECT_EQ(doc.DocumentElement().OuterXml(),
            "<a x=\"1\" t=\"&amp;&lt;>&quot;'&#09;\"><b>\xC3\xA9 &amp; &lt;&gt;</b><c/><d><![CDATA[<raw>]]></d></a>");
}

TEST(XmlDocumentTest, EveryElementRoundTripsThroughOuterXml) {
  const XmlDocument doc = XmlDocument::Parse(kServices);
  for (const XmlElement& original : doc.DocumentElement().Child("Services").Children()) {
    const std::string text = original.OuterXml();
    const XmlElement copy = XmlDocument::Parse(text).DocumentElement();
    EXPECT_EQ(copy.Name(), original.Name()) << text;
    EXPECT_EQ(copy.Attribute("Name"), original.Attribute("Name")) << text;
    EXPECT_EQ(copy.Attribute("Note"), original.Attribute("Note")) << text;
    EXPECT_EQ(copy.Text(), original.Text()) << text;
    EXPECT_EQ(copy.Children().size(), original.Children().size()) << text;
    // Beyond equal fields, re-serialising the copy must give back exactly the text it was parsed
    // from.
    EXPECT_EQ(copy.OuterXml(), text);
  }
}

TEST(XmlDocumentTest, MoreMalformedTextRaises) {
  // Blanks only, an unquoted value, crossed nesting, and an unclosed element followed by text must
  // each throw Failure.
  for (const char* text : {"   ", "<a x=1/>", "<a><b></a></b>", "<a>text"}) {
    EXPECT_THROW(XmlDocument::Parse(text), Failure) << text;
  }
}

TEST(XmlDocumentTest, NeverReadsOutsideTheTextGiven) {
  vortest::TempDir dir;
  dir.Write("secret.txt", "SECRET-MARKER");
  std::string path = dir.File("secret.txt");
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (path.front() != '/') path.insert(path.begin(), '/');
  const std::string text = "<!DOCTYPE a [<!ENTITY x SYSTEM \"file://" + path + "\">]><a>&x;</a>";
  // Either outcome passes: the entity is left unexpanded (no marker in the text), or the parse
  // throws.
  try {
    const XmlDocument doc = XmlDocument::Parse(text);
    EXPECT_EQ(doc.DocumentElement().Text().find("SECRET"), std::string::npos);
  } catch (const Failure&) {
    // refusing the document type declaration is as good
  }
}

}  // namespace
