// XML documents over pugixml. pugixml keeps no external entities and no DTD processing, so a
// document never reaches outside the text it is given.
#include <pugixml.hpp>

#include <cstring>
#include <string_view>
#include <unordered_set>

#include "vor/platform/xml.h"

namespace vor::platform {

// Owns the parsed pugixml tree; Parse fills it and then hands it, with a node pointer, to each
// XmlElement it creates.
class XmlDocumentImpl {
 public:
  pugi::xml_document doc;
};

namespace {

// An XmlElement keeps its node as an untyped pointer into pugixml's tree; this turns it back into
// a node handle, and a null pointer gives an empty node that tests false.
pugi::xml_node NodeOf(void* node) {
  return pugi::xml_node(static_cast<pugi::xml_node_struct*>(node));
}

// pugixml accepts an attribute given twice; XML does not (and the other backends refuse it).
bool HasDuplicateAttribute(const pugi::xml_node root) {
  // Iterative pre-order walk over root and its descendants, so a deeply nested document doesn't
  // grow the call stack.
  pugi::xml_node n = root;
  while (n) {
    if (n.type() == pugi::node_element && n.first_attribute()) {
      std::size_t count = 0;
      for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) ++count;
      // Up to 16 attributes the pairwise compare costs at most 120 name comparisons and allocates
      // nothing; above that a hash set keeps the check linear.
      if (count <= 16) {
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
          for (pugi::xml_attribute b = a.next_attribute(); b; b = b.next_attribute()) {
            if (std::strcmp(a.name(), b.name()) == 0) return true;
          }
        }
      } else {
        std::unordered_set<std::string_view> names;
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
          // The views point at names owned by the tree, which outlives the set; insert's second
          // member is false when the name is already present.
          if (!names.insert(a.name()).second) return true;
        }
      }
    }
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n && n != root && !n.next_sibling()) n = n.parent();
    // The walk has climbed to the nearest ancestor with a next sibling; reaching root or null
    // means the subtree is done, so root's own siblings are never visited.
    if (!n || n == root) break;
    n = n.next_sibling();
  }
  return false;
}

// Gathers each chunk pugixml prints into one string, in the order they arrive.
struct StringWriter : pugi::xml_writer {
  std::string out;
  void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

}  // namespace

// An empty element answers "" rather than failing.
std::string XmlElement::Name() const {
  if (!node_) return {};
  return NodeOf(node_).name();
}

// pugixml looks names up by NUL-terminated text, hence the copy; nullopt means no element or no
// such attribute, while an attribute present with no value answers "".
std::optional<std::string> XmlElement::Attribute(std::string_view name) const {
  if (!node_) return std::nullopt;
  const std::string key(name);
  const pugi::xml_attribute a = NodeOf(node_).attribute(key.c_str());
  if (!a) return std::nullopt;
  return std::string(a.value());
}

std::vector<XmlElement> XmlElement::Children() const {
  std::vector<XmlElement> out;
  if (!node_) return out;
  for (pugi::xml_node c = NodeOf(node_).first_child(); c; c = c.next_sibling()) {
    // Only element children count; text, CDATA, comments and processing instructions are skipped.
    if (c.type() == pugi::node_element) out.emplace_back(doc_, c.internal_object());
  }
  return out;
}

std::vector<XmlElement> XmlElement::Children(std::string_view name) const {
  std::vector<XmlElement> out;
  if (!node_) return out;
  for (pugi::xml_node c = NodeOf(node_).first_child(); c; c = c.next_sibling()) {
    // The name match is exact and case-sensitive.
    if (c.type() == pugi::node_element && name == c.name()) out.emplace_back(doc_, c.internal_object());
  }
  return out;
}

// Answers the first matching element child, or an empty element when none matches.
XmlElement XmlElement::Child(std::string_view name) const {
  if (!node_) return {};
  for (pugi::xml_node c = NodeOf(node_).first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && name == c.name()) return XmlElement(doc_, c.internal_object());
  }
  return {};
}

std::string XmlElement::Text() const {
  std::string out;
  if (!node_) return out;
  // Iterative walk over the descendants in document order (no recursion on deep documents).
  const pugi::xml_node root = NodeOf(node_);
  pugi::xml_node n = root.first_child();
  while (n) {
    // Text and CDATA are joined in document order, comments left out:
    // <a>x<b>y</b><![CDATA[z]]></a> gives "xyz".
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) out += n.value();
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n && n != root && !n.next_sibling()) n = n.parent();
    if (!n || n == root) break;
    n = n.next_sibling();
  }
  return out;
}

std::string XmlElement::OuterXml() const {
  if (!node_) return {};
  StringWriter w;
  // format_raw adds no indentation or line breaks and format_no_declaration leaves out the XML
  // declaration.
  NodeOf(node_).print(w, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return std::move(w.out);
}

XmlDocument XmlDocument::Parse(std::string_view utf8) {
  // A UTF-8 byte-order mark is stripped before the text is parsed as UTF-8.
  if (utf8.size() >= 3 && utf8.substr(0, 3) == "\xEF\xBB\xBF") utf8.remove_prefix(3);
  auto impl = std::make_shared<XmlDocumentImpl>();
  const pugi::xml_parse_result result =
      impl->doc.load_buffer(utf8.data(), utf8.size(), pugi::parse_default, pugi::encoding_utf8);
  // The offset counts from after any stripped byte-order mark, since the buffer passed to
  // load_buffer starts there.
  if (!result) {
    throw Failure(FailureKind::Xml, std::string(result.description()) + " at offset " + std::to_string(result.offset));
  }
  // Text holding only a declaration or comments can parse without error yet have no root element.
  if (!impl->doc.document_element()) throw Failure(FailureKind::Xml, "The XML document has no root element");
  // The duplicate check covers only the root element and its descendants.
  if (HasDuplicateAttribute(impl->doc.document_element()))
    throw Failure(FailureKind::Xml, "An attribute is given twice");
  // impl_ is set only after every check passes, so a failed parse throws and yields no document.
  XmlDocument d;
  d.impl_ = std::move(impl);
  return d;
}

// A default-constructed document, having no impl_, answers an empty element.
XmlElement XmlDocument::DocumentElement() const {
  if (!impl_) return {};
  const pugi::xml_node root = impl_->doc.document_element();
  if (!root) return {};
  return XmlElement(impl_, root.internal_object());
}

}  // namespace vor::platform
