// XML documents over the MSXML DOM (COM). MSXML 6 is preferred, MSXML 3 is the fallback; both are
// told not to resolve externals, not to validate and (where the version knows it) to refuse DTDs,
// so a document never reaches outside the text it is given.
//
// COM: a thread that parses must have COM initialised. Hosts normally do that; when a thread has
// not, the first Parse in it initialises COM for that thread (single-threaded apartment, the
// mode a host's own threads use) and leaves it initialised: undoing it could unload MSXML under
// documents that are still alive, or run inside the loader lock when the DLL's threads end.
//
// Node handles: MSXML hands out a new reference for every navigation step. The document keeps
// each node it hands out until the document itself goes, which is what keeps XmlElement's raw
// handle valid; documents are small and short-lived.
#include "vor/platform/xml.h"

#include <windows.h>

#include <objbase.h>
#include <oleauto.h>

#include <msxml2.h>

#include <utility>

#include "vor/platform/win32/com_ref.h"
#include "vor/text/format.h"
#include "vor/text/strings.h"

namespace vor::platform {

namespace {

// {2933BF95-7B36-11D2-B20E-00C04F983E60}: the MSXML document interface with properties
// (not among the identifiers the import libraries provide).
const IID kIIDXMLDOMDocument2 = {0x2933BF95, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};

// Owns one BSTR.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::u16string_view text)
      : s_(::SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size()))) {}
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { ::SysFreeString(s_); }
  BSTR Get() const { return s_; }
  BSTR* Out() {
    ::SysFreeString(s_);
    s_ = nullptr;
    return &s_;
  }
  std::string Utf8() const {
    if (!s_) return {};
    return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(s_), ::SysStringLen(s_)));
  }

 private:
  BSTR s_ = nullptr;
};

void EnsureCom() {
  thread_local bool initialised = false;
  if (initialised) return;
  // S_OK / S_FALSE: COM is now (or already was) initialised in this thread; RPC_E_CHANGED_MODE:
  // the host initialised it in the other mode, which serves as well.
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  initialised = true;
}

ComRef<IXMLDOMDocument> CreateDocument() {
  for (const wchar_t* progId : {L"Msxml2.DOMDocument.6.0", L"Msxml2.DOMDocument.3.0"}) {
    CLSID clsid;
    if (FAILED(::CLSIDFromProgID(progId, &clsid))) continue;
    ComRef<IXMLDOMDocument> doc;
    if (SUCCEEDED(::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                                     reinterpret_cast<void**>(doc.Out())))) {
      return doc;
    }
  }
  throw Failure(FailureKind::Xml, "No XML document parser (MSXML) is available");
}

void Harden(IXMLDOMDocument* doc) {
  doc->put_async(VARIANT_FALSE);
  doc->put_validateOnParse(VARIANT_FALSE);
  doc->put_resolveExternals(VARIANT_FALSE);
  // Kept as written: without it some MSXML versions trim the text next to markup. Text() skips
  // the blank-only text nodes this keeps between elements.
  doc->put_preserveWhiteSpace(VARIANT_TRUE);
  ComRef<IXMLDOMDocument2> doc2;
  if (SUCCEEDED(doc->QueryInterface(kIIDXMLDOMDocument2, reinterpret_cast<void**>(doc2.Out())))) {
    VARIANT on;
    ::VariantInit(&on);
    on.vt = VT_BOOL;
    on.boolVal = VARIANT_TRUE;
    const Bstr name(u"ProhibitDTD");
    doc2->setProperty(name.Get(), on);  // unknown to some versions: then they keep their default
  }
}

std::string ParseErrorText(IXMLDOMDocument* doc) {
  ComRef<IXMLDOMParseError> error;
  if (FAILED(doc->get_parseError(error.Out())) || !error) return "The XML document is not well-formed";
  Bstr reason;
  error->get_reason(reason.Out());
  long line = 0, column = 0;
  error->get_line(&line);
  error->get_linepos(&column);
  std::string text = Trim(reason.Utf8());
  if (text.empty()) text = "The XML document is not well-formed";
  if (line > 0) text += Format(" at line %d, column %d", static_cast<int64_t>(line), static_cast<int64_t>(column));
  return text;
}

IXMLDOMNode* NodeOf(void* node) {
  return static_cast<IXMLDOMNode*>(node);
}

DOMNodeType TypeOf(IXMLDOMNode* node) {
  DOMNodeType type = NODE_INVALID;
  node->get_nodeType(&type);
  return type;
}

std::string NameOf(IXMLDOMNode* node) {
  Bstr name;
  node->get_nodeName(name.Out());
  return name.Utf8();
}

// The node's value as stored. (The `text` property would trim and collapse white space.)
std::string ValueOf(IXMLDOMNode* node) {
  VARIANT value;
  ::VariantInit(&value);
  std::string out;
  if (node->get_nodeValue(&value) == S_OK && value.vt == VT_BSTR && value.bstrVal) {
    out = Utf16ToUtf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(value.bstrVal), ::SysStringLen(value.bstrVal)));
  }
  ::VariantClear(&value);
  return out;
}

ComRef<IXMLDOMNode> FirstChild(IXMLDOMNode* node) {
  ComRef<IXMLDOMNode> r;
  if (node->get_firstChild(r.Out()) != S_OK) return {};
  return r;
}

ComRef<IXMLDOMNode> NextSibling(IXMLDOMNode* node) {
  ComRef<IXMLDOMNode> r;
  if (node->get_nextSibling(r.Out()) != S_OK) return {};
  return r;
}

bool IsBlank(const std::string& text) {
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// The nodes that carry content as the library sees it: elements, text that is not blank only, and
// CDATA sections. Comments, processing instructions and the blank text between elements are left
// out, so that what Text() and OuterXml() see is the same on every backend.
bool IsContent(IXMLDOMNode* node) {
  switch (TypeOf(node)) {
    case NODE_ELEMENT:
    case NODE_CDATA_SECTION:
      return true;
    case NODE_TEXT:
      return !IsBlank(ValueOf(node));
    default:
      return false;
  }
}

ComRef<IXMLDOMNode> ContentFrom(ComRef<IXMLDOMNode> node) {
  while (node && !IsContent(node.Get())) node = NextSibling(node.Get());
  return node;
}

// Escapes as XML requires: &, < and > in text; &, < and the quote in attribute values, where the
// white-space controls are written as character references so that they survive a new parse.
void AppendEscaped(std::string& out, const std::string& text, bool attribute) {
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += attribute ? ">" : "&gt;";
        break;
      case '"':
        out += attribute ? "&quot;" : "\"";
        break;
      default:
        if (static_cast<unsigned char>(c) < 32 && (attribute || (c != '\t' && c != '\n' && c != '\r'))) {
          out += Format("&#%02d;", static_cast<int>(c));
        } else {
          out += c;
        }
    }
  }
}

// Writes the start tag with the attributes (in document order); answers the first content child.
ComRef<IXMLDOMNode> AppendStartTag(std::string& out, IXMLDOMNode* element, const std::string& name) {
  out += '<';
  out += name;
  ComRef<IXMLDOMNamedNodeMap> attributes;
  long count = 0;
  if (element->get_attributes(attributes.Out()) == S_OK && attributes && SUCCEEDED(attributes->get_length(&count))) {
    for (long i = 0; i < count; ++i) {
      ComRef<IXMLDOMNode> attribute;
      if (attributes->get_item(i, attribute.Out()) != S_OK || !attribute) continue;
      out += ' ';
      out += NameOf(attribute.Get());
      out += "=\"";
      AppendEscaped(out, ValueOf(attribute.Get()), true);
      out += '"';
    }
  }
  ComRef<IXMLDOMNode> first = ContentFrom(FirstChild(element));
  out += first ? ">" : "/>";
  return first;
}

// The element as compact XML text, without recursion (documents may nest deeply).
std::string Serialize(IXMLDOMNode* root) {
  struct Open {
    std::string name;
    ComRef<IXMLDOMNode> next;  // the next content child to write
  };
  std::string out;
  std::vector<Open> open;
  std::string rootName = NameOf(root);
  if (ComRef<IXMLDOMNode> first = AppendStartTag(out, root, rootName))
    open.push_back({std::move(rootName), std::move(first)});
  while (!open.empty()) {
    if (!open.back().next) {
      out += "</";
      out += open.back().name;
      out += '>';
      open.pop_back();
      continue;
    }
    ComRef<IXMLDOMNode> node = std::move(open.back().next);
    open.back().next = ContentFrom(NextSibling(node.Get()));
    switch (TypeOf(node.Get())) {
      case NODE_ELEMENT: {
        std::string name = NameOf(node.Get());
        if (ComRef<IXMLDOMNode> first = AppendStartTag(out, node.Get(), name))
          open.push_back({std::move(name), std::move(first)});
        break;
      }
      case NODE_CDATA_SECTION:
        out += "<![CDATA[";
        out += ValueOf(node.Get());
        out += "]]>";
        break;
      default:
        AppendEscaped(out, ValueOf(node.Get()), false);
        break;
    }
  }
  return out;
}

}  // namespace

class XmlDocumentImpl {
 public:
  explicit XmlDocumentImpl(ComRef<IXMLDOMDocument> doc) : doc_(std::move(doc)) {}
  XmlDocumentImpl(const XmlDocumentImpl&) = delete;
  XmlDocumentImpl& operator=(const XmlDocumentImpl&) = delete;
  ~XmlDocumentImpl() {
    for (IXMLDOMNode* n : nodes_) n->Release();
  }

  IXMLDOMDocument* Doc() const { return doc_.Get(); }
  // Takes a reference of its own to `node` and answers the handle that XmlElement keeps.
  void* Keep(IXMLDOMNode* node) {
    node->AddRef();
    nodes_.push_back(node);
    return node;
  }

 private:
  ComRef<IXMLDOMDocument> doc_;
  std::vector<IXMLDOMNode*> nodes_;
};

std::string XmlElement::Name() const {
  if (!node_) return {};
  return NameOf(NodeOf(node_));
}

std::optional<std::string> XmlElement::Attribute(std::string_view name) const {
  if (!node_) return std::nullopt;
  ComRef<IXMLDOMNamedNodeMap> attributes;
  if (NodeOf(node_)->get_attributes(attributes.Out()) != S_OK || !attributes) return std::nullopt;
  const Bstr key(Utf8ToUtf16(name));
  ComRef<IXMLDOMNode> attribute;
  if (attributes->getNamedItem(key.Get(), attribute.Out()) != S_OK || !attribute) return std::nullopt;
  return ValueOf(attribute.Get());
}

std::vector<XmlElement> XmlElement::Children() const {
  std::vector<XmlElement> out;
  if (!node_) return out;
  for (ComRef<IXMLDOMNode> c = FirstChild(NodeOf(node_)); c; c = NextSibling(c.Get())) {
    if (TypeOf(c.Get()) == NODE_ELEMENT) out.emplace_back(doc_, doc_->Keep(c.Get()));
  }
  return out;
}

std::vector<XmlElement> XmlElement::Children(std::string_view name) const {
  std::vector<XmlElement> out;
  if (!node_) return out;
  for (ComRef<IXMLDOMNode> c = FirstChild(NodeOf(node_)); c; c = NextSibling(c.Get())) {
    if (TypeOf(c.Get()) == NODE_ELEMENT && NameOf(c.Get()) == name) out.emplace_back(doc_, doc_->Keep(c.Get()));
  }
  return out;
}

XmlElement XmlElement::Child(std::string_view name) const {
  if (!node_) return {};
  for (ComRef<IXMLDOMNode> c = FirstChild(NodeOf(node_)); c; c = NextSibling(c.Get())) {
    if (TypeOf(c.Get()) == NODE_ELEMENT && NameOf(c.Get()) == name) return XmlElement(doc_, doc_->Keep(c.Get()));
  }
  return {};
}

std::string XmlElement::Text() const {
  std::string out;
  if (!node_) return out;
  // Iterative walk over the descendants in document order (no recursion on deep documents); the
  // path holds the nodes above the current one.
  std::vector<ComRef<IXMLDOMNode>> path;
  ComRef<IXMLDOMNode> n = FirstChild(NodeOf(node_));
  while (n) {
    const DOMNodeType type = TypeOf(n.Get());
    if (type == NODE_CDATA_SECTION) {
      out += ValueOf(n.Get());
    } else if (type == NODE_TEXT) {
      const std::string text = ValueOf(n.Get());
      if (!IsBlank(text)) out += text;
    }
    if (ComRef<IXMLDOMNode> child = FirstChild(n.Get())) {
      path.push_back(std::move(n));
      n = std::move(child);
      continue;
    }
    ComRef<IXMLDOMNode> next = NextSibling(n.Get());
    while (!next && !path.empty()) {
      next = NextSibling(path.back().Get());
      path.pop_back();
    }
    n = std::move(next);
  }
  return out;
}

// Written here rather than taken from MSXML's `xml` property, whose layout differs between
// versions (some indent): the text is compact and the same as on the other backend.
std::string XmlElement::OuterXml() const {
  if (!node_) return {};
  return Serialize(NodeOf(node_));
}

XmlDocument XmlDocument::Parse(std::string_view utf8) {
  if (utf8.size() >= 3 && utf8.substr(0, 3) == "\xEF\xBB\xBF") utf8.remove_prefix(3);
  EnsureCom();
  ComRef<IXMLDOMDocument> doc = CreateDocument();
  Harden(doc.Get());
  const Bstr text(Utf8ToUtf16(utf8));
  VARIANT_BOOL loaded = VARIANT_FALSE;
  if (FAILED(doc->loadXML(text.Get(), &loaded)) || loaded != VARIANT_TRUE)
    throw Failure(FailureKind::Xml, ParseErrorText(doc.Get()));
  ComRef<IXMLDOMElement> root;
  if (doc->get_documentElement(root.Out()) != S_OK || !root)
    throw Failure(FailureKind::Xml, "The XML document has no root element");
  XmlDocument d;
  d.impl_ = std::make_shared<XmlDocumentImpl>(std::move(doc));
  return d;
}

XmlElement XmlDocument::DocumentElement() const {
  if (!impl_) return {};
  ComRef<IXMLDOMElement> root;
  if (impl_->Doc()->get_documentElement(root.Out()) != S_OK || !root) return {};
  ComRef<IXMLDOMNode> node;
  if (FAILED(root->QueryInterface(IID_IXMLDOMNode, reinterpret_cast<void**>(node.Out())))) return {};
  return XmlElement(impl_, impl_->Keep(node.Get()));
}

}  // namespace vor::platform
