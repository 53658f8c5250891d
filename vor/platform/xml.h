// XML documents (platform layer): a small read-mostly DOM over the platform's XML parser
// (pugixml on Linux, the MSXML DOM over COM on Windows).
//
// Used by XML-typed values (IXMLNode) and by the service-description reader.
//
// Contract:
// - All text crossing this interface is UTF-8.
// - XmlDocument::Parse takes a whole document; malformed input throws a Failure of kind Xml
//   (vor/platform/failure.h) whose text says what is wrong and where (as far as the parser tells).
//   It never reads outside the text given.
// - An XmlElement is a handle that keeps its document alive; handles are cheap to copy. An empty
//   handle (default-constructed, or a child that does not exist) answers empty results.
// - OuterXml of an element is the element serialised as XML text (no XML declaration); parsing it
//   again gives an equal element.
// - Not thread-safe: one document is used by one thread at a time.
// - Windows: a thread that parses needs COM; Parse initialises it (apartment-threaded) in a thread
//   where the host has not, and leaves it initialised.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vor/platform/failure.h"

namespace vor::platform {

class XmlDocumentImpl;  // backend

class XmlElement {
 public:
  XmlElement() = default;
  XmlElement(std::shared_ptr<XmlDocumentImpl> doc, void* node) : doc_(std::move(doc)), node_(node) {}

  bool IsNull() const { return node_ == nullptr; }
  explicit operator bool() const { return node_ != nullptr; }
  std::string Name() const;
  // The attribute's value, or nullopt when the element has no such attribute (exact name match).
  std::optional<std::string> Attribute(std::string_view name) const;
  // Child elements in document order (all of them, or those with the given name).
  std::vector<XmlElement> Children() const;
  std::vector<XmlElement> Children(std::string_view name) const;
  // The first child element with this name, or an empty handle.
  XmlElement Child(std::string_view name) const;
  // The concatenated text content of the element and its descendants.
  std::string Text() const;
  std::string OuterXml() const;

 private:
  std::shared_ptr<XmlDocumentImpl> doc_;
  void* node_ = nullptr;
};

class XmlDocument {
 public:
  // Parses a UTF-8 document (a leading byte-order mark is accepted).
  static XmlDocument Parse(std::string_view utf8);
  XmlElement DocumentElement() const;

 private:
  std::shared_ptr<XmlDocumentImpl> impl_;
};

}  // namespace vor::platform
