// XML documents over MSXML. The cases hold for every backend of vor/platform/xml.h (they make no
// assumption about how a backend spells its serialisation or its error texts).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "vor/platform/xml.h"

namespace vor::platform {
namespace {

const char kDocument[] =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<Library Name=\"Demo\" UID=\"{1}\">\n"
    "  <!-- a comment is not a child element -->\n"
    "  <Services>\n"
    "    <Service Name=\"First\"><Doc>caf\xC3\xA9 &amp; <![CDATA[<raw>]]> \xE4\xB8\xAD</Doc></Service>\n"
    "    <Service Name=\"Second\" Note=\"a &lt; b &quot;q&quot;\"/>\n"
    "    <x:Other xmlns:x=\"urn:x\" x:Flag=\"1\">text<Inner>more</Inner>end</x:Other>\n"
    "  </Services>\n"
    "</Library>\n";

// Attribute lookup is case-sensitive: "name" differs from "Name" only in case, so it must give
// nullopt rather than "Demo".
TEST(Xml, NavigatesElementsAttributesAndText) {
  const XmlDocument doc = XmlDocument::Parse(kDocument);
  const XmlElement root = doc.DocumentElement();
  ASSERT_TRUE(root);
  EXPECT_EQ(root.Name(), "Library");
  EXPECT_EQ(root.Attribute("Name"), "Demo");
  EXPECT_EQ(root.Attribute("name"), std::nullopt) << "attribute names match exactly";
  EXPECT_EQ(root.Attribute("Missing"), std::nullopt);

  const XmlElement services = root.Child("Services");
  ASSERT_TRUE(services);
  const std::vector<XmlElement> all = services.Children();
  // Exactly three: the comment and the blank text between elements are not element children, and
  // x:Other counts like any other element.
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].Attribute("Name"), "First");
  EXPECT_EQ(all[1].Attribute("Note"), "a < b \"q\"");
  EXPECT_EQ(all[2].Name(), "x:Other");
  EXPECT_EQ(all[2].Attribute("x:Flag"), "1");
  // Children(name) matches the qualified name exactly, so x:Other is left out: 3 elements in all,
  // 2 named Service.
  EXPECT_EQ(services.Children("Service").size(), 2u);
  EXPECT_EQ(services.Children("Nothing").size(), 0u);

  // Text decodes &amp;, unwraps the CDATA section and keeps the single blanks next to it, so the
  // entity and the raw markup come back as plain characters.
  EXPECT_EQ(all[0].Child("Doc").Text(), "caf\xC3\xA9 & <raw> \xE4\xB8\xAD");
  EXPECT_EQ(all[2].Text(), "textmoreend") << "text of descendants, in document order";

  // A missing child gives an empty handle; every accessor below must answer an empty result on it
  // rather than fail.
  const XmlElement none = services.Child("Nothing");
  EXPECT_FALSE(none);
  EXPECT_TRUE(none.IsNull());
  EXPECT_EQ(none.Name(), "");
  EXPECT_EQ(none.Text(), "");
  EXPECT_EQ(none.OuterXml(), "");
  EXPECT_EQ(none.Attribute("Name"), std::nullopt);
  EXPECT_TRUE(none.Children().empty());
  EXPECT_FALSE(none.Child("Doc"));
}

TEST(Xml, OuterXmlParsesBackToAnEqualElement) {
  const XmlDocument doc = XmlDocument::Parse(kDocument);
  const std::vector<XmlElement> services = doc.DocumentElement().Child("Services").Children();
  for (const XmlElement& original : services) {
    const std::string text = original.OuterXml();
    // rfind from position 0 tests only for a prefix: the serialised element must not begin with an
    // XML declaration.
    EXPECT_NE(text.rfind("<?xml", 0), 0u) << "no declaration: " << text;
    // Each serialised element is parsed as a document of its own, so OuterXml must be a complete
    // element, including the xmlns declaration that x:Other's prefix needs.
    const XmlElement copy = XmlDocument::Parse(text).DocumentElement();
    EXPECT_EQ(copy.Name(), original.Name()) << text;
    EXPECT_EQ(copy.Attribute("Name"), original.Attribute("Name")) << text;
    EXPECT_EQ(copy.Attribute("Note"), original.Attribute("Note")) << text;
    EXPECT_EQ(copy.Text(), original.Text()) << text;
    EXPECT_EQ(copy.Children().size(), original.Children().size()) << text;
  }
}

// inner is assigned inside the block and used after doc is gone; the handle's shared pointer to
// the backend document keeps its node valid.
TEST(Xml, ElementsKeepTheirDocumentAlive) {
  XmlElement inner;
  {
    const XmlDocument doc = XmlDocument::Parse("<a><b k=\"v\">t</b></a>");
    inner = doc.DocumentElement().Child("b");
  }
  EXPECT_EQ(inner.Attribute("k"), "v");
  EXPECT_EQ(inner.Text(), "t");
}

TEST(Xml, MalformedDocumentsRaiseEXmlError) {
  const char* const cases[] = {
      "",                          // nothing
      "   ",                       // blanks only
      "just text",                 // no element
      "<a>",                       // unclosed
      "<a></b>",                   // mismatched end tag
      "<a x=\"1\" x=\"2\"/>",      // duplicate attribute
      "<a x=1/>",                  // unquoted attribute
      "<a><b></a></b>",            // crossed nesting
  };
  // Each case must throw EXmlError with some text; only that the text is non-empty is checked,
  // never its wording, so every backend's messages pass.
  for (const char* text : cases) {
    try {
      XmlDocument::Parse(text);
      ADD_FAILURE() << "accepted: '" << text << "'";
    } catch (const EXmlError& e) {
      EXPECT_STRNE(e.what(), "") << text;
    }
  }
}

TEST(Xml, NeverReadsOutsideTheTextGiven) {
  vortest::TempDir dir;
  dir.Write("secret.txt", "SECRET-MARKER");
  std::string path = dir.File("secret.txt");
  // Backslashes become forward slashes so the path can be placed inside a file URL.
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  // The internal subset declares an external entity naming the temp file, and the element's text
  // references it.
  const std::string text = "<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///" + path + "\">]><a>&x;</a>";
  // Either outcome passes: the parse succeeds without expanding the entity (the marker is absent
  // from the text), or the parse throws.
  try {
    const XmlDocument doc = XmlDocument::Parse(text);
    EXPECT_EQ(doc.DocumentElement().Text().find("SECRET"), std::string::npos);
  } catch (const EXmlError&) {
    // refusing the document type declaration is as good
  }
}

}  // namespace
}  // namespace vor::platform
