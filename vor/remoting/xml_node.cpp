/*
 * Wraps a platform XML element as a reference-counted IXMLNode whose markup and name are converted
 * from UTF-8 to UTF-16. LoadXMLNode parses the text through CallPlatform and wraps the document
 * element.
 */
#include "vor/remoting/xml_node.h"

#include "vor/core/exceptions.h"
#include "vor/core/strings.h"

namespace vor {

TROXMLNode::TROXMLNode(platform::XmlElement anElement) : element_(std::move(anElement)) {}

HResult TROXMLNode::QueryInterface(const TGUID& iid, void** obj) {
  return QueryInterfaceFor<TROXMLNode, IXMLNode>(this, iid, obj);
}

WideString TROXMLNode::GetXML() {
  return Utf8ToUtf16(element_.OuterXml());
}
WideString TROXMLNode::GetNodeName() {
  return Utf8ToUtf16(element_.Name());
}

ComPtr<IXMLNode> LoadXMLNode(std::string_view utf8) {
  platform::XmlDocument document = CallPlatform([&] { return platform::XmlDocument::Parse(utf8); });
  return ComPtr<IXMLNode>(new TROXMLNode(document.DocumentElement()));
}

}  // namespace vor
