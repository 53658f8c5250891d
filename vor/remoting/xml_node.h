// XML-typed values: the IXMLNode implementation over the platform's XML documents
// (vor/platform/xml.h), independent of the backend behind it.
//
// A node keeps its document alive; nodes are reference-counted interface objects.
#pragma once

#include <string_view>

#include "vor/core/interfaces.h"
#include "vor/platform/xml.h"

namespace vor {

class TROXMLNode : public TInterfacedObject, public IXMLNode {
  VOR_CLASS(TROXMLNode, TInterfacedObject)
  explicit TROXMLNode(platform::XmlElement anElement);

  HResult QueryInterface(const TGUID& iid, void** obj) override;
  int32_t _AddRef() override { return TInterfacedObject::_AddRef(); }
  int32_t _Release() override { return TInterfacedObject::_Release(); }

  WideString GetXML() override;
  WideString GetNodeName() override;
  const platform::XmlElement& Element() const { return element_; }

 private:
  platform::XmlElement element_;
};

// Parses a UTF-8 XML document and answers its document element as a node; malformed text raises
// EXmlError.
ComPtr<IXMLNode> LoadXMLNode(std::string_view utf8);

}  // namespace vor
