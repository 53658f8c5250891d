// The XML document facility, whatever backend is behind it.
#include "vor/platform/xml.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using vor::platform::XmlDocument;
using vor::platform::XmlElement;

TEST(XmlDocumentTest, ElementsAttributesAndText) {
  const XmlDocument doc = XmlDocument::Parse(
      "\xEF\xBB\xBF<?xml version=\"1.0\"?><Library Name=\"Calc\"><Service Name=\"A\"><Op>sum</Op></Service>"
      "<!-- note --><Service Name=\"B\">x<![CDATA[<y>]]>z</Service></Library>");
  const XmlElement root = doc.DocumentElement();
  ASSERT_FALSE(root.IsNull());
  EXPECT_EQ(root.Name(), "Library");
  EXPECT_EQ(root.Attribute("Name"), "Calc");
  EXPECT_FALSE(root.Attribute("name").has_value());  // names are exact
  ASSERT_EQ(root.Children().size(), 2u);
  ASSERT_EQ(root.Children("Service").size(), 2u);
  EXPECT_EQ(root.Child("Service").Attribute("Name"), "A");
  EXPECT_EQ(root.Children("Service")[1].Text(), "x<y>z");
  EXPECT_EQ(root.Text(), "sumx<y>z");
  EXPECT_TRUE(root.Child("Missing").IsNull());
  EXPECT_EQ(root.Child("Missing").Name(), "");
  EXPECT_TRUE(root.Child("Missing").Children().empty());
}

TEST(XmlDocumentTest, OuterXmlParsesBackToAnEqualElement) {
  const XmlDocument doc = XmlDocument::Parse("<a x=\"1 &amp; 2\"><b>\xC3\xA9 &lt;</b><c/></a>");
  const std::string outer = doc.DocumentElement().OuterXml();
  EXPECT_EQ(outer.find("<?xml"), std::string::npos);
  const XmlDocument again = XmlDocument::Parse(outer);
  EXPECT_EQ(again.DocumentElement().OuterXml(), outer);
  EXPECT_EQ(again.DocumentElement().Attribute("x"), "1 & 2");
  EXPECT_EQ(again.DocumentElement().Child("b").Text(), "\xC3\xA9 <");
  // An element handle keeps its document alive.
  XmlElement kept;
  {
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
    EXPECT_THROW(XmlDocument::Parse(text), vor::EXmlError) << text;
  }
  EXPECT_NO_THROW(XmlDocument::Parse(many + "/>"));
}

}  // namespace
