/*
 * Turns components into a text of nested "object ... end" blocks with property assignments, and
 * reads such text back into components; it also keeps a registry of component classes by name.
 * Writer walks a component, its children that are not subcomponents, and each stored readable
 * property, and writes only values that differ from their default or zero. Lexer splits the text
 * into tokens with one token of lookahead. Reader builds the tree from those tokens: it creates or
 * reuses components and sets each property as it is read. References to other components are held
 * back as fixups until the whole text is read. Components are marked as loading during the read,
 * and Loaded is called on them only when everything succeeded.
 */
#include "vor/core/streaming.h"

#include <cctype>
#include <cmath>
#include <limits>
#include <vector>

#include "vor/core/exceptions.h"
#include "vor/core/registry.h"
#include "vor/core/strings.h"
#include "vor/core/variant.h"

namespace vor {

// ---------------------------------------------------------------------------------------------
// Class registry

namespace {

// The tag type is only a key: it selects the class registry's own instance from ProcessRegistry.
struct TClassRegistryTag;
TNameRegistry<const TClass*>& Classes() {
  return ProcessRegistry<TClassRegistryTag, const TClass*>();
}

}  // namespace

// Under the registry's lock, registering the same class again does nothing. A different class
// whose name matches case-insensitively raises EFilerError; otherwise the class is added under its
// ClassName.
void RegisterClass(const TClass* cls) {
  Classes().Locked([&](const auto& entries, auto add) {
    for (const auto& e : entries) {
      if (e.Value == cls) return;
      if (SameText(e.Name, cls->ClassName())) {
        throw EFilerError::CreateFmt("A class named %s already exists", cls->ClassName());
      }
    }
    add(cls->ClassName(), cls);
  });
}

void UnRegisterClass(const TClass* cls) {
  Classes().RemoveValue(cls, true);
}

// Answers null for an unknown name; FindClass below raises EClassNotFound instead.
const TClass* GetClass(std::string_view name) {
  return Classes().Find(name).value_or(nullptr);
}

const TClass* FindClass(std::string_view name) {
  const TClass* c = GetClass(name);
  if (!c) throw EClassNotFound::CreateFmt("Class %s not found", name);
  return c;
}

void ClearClassRegistry() {
  Classes().Clear();
}

// ---------------------------------------------------------------------------------------------
// Writer

namespace {

// Quotes text for the reader's string token: printable runs go inside quotes with quotes doubled,
// and control bytes and 127 go outside as #n. For example, "it's" followed by a tab becomes
// 'it''s'#9. Bytes of 128 and above stay inside the quotes unchanged, so UTF-8 passes through as
// it is.
std::string QuoteString(std::string_view s) {
  // The loop would produce nothing for empty input, and the reader needs a token, so the empty
  // pair of quotes is written.
  if (s.empty()) return "''";
  std::string out;
  bool inQuote = false;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 32 || c == 127) {
      if (inQuote) {
        out += '\'';
        inQuote = false;
      }
      out += '#';
      out += std::to_string(c);
    } else {
      if (!inQuote) {
        out += '\'';
        inQuote = true;
      }
      if (ch == '\'') out += '\'';
      out += ch;
    }
  }
  if (inQuote) out += '\'';
  return out;
}

std::string FloatLiteral(double v) {
  std::string t = FloatToText(v);
  // A value such as 3 is written "3.0" so that it lexes as a float; text with an exponent, INF or
  // NAN already has E or N in it.
  if (t.find_first_of(".EN") == std::string::npos) t += ".0";  // keeps the float kind on reading
  return t;
}

// Builds the text in `out`, indenting with two spaces per level.
class Writer {
 public:
  std::string out;

  void WriteComponent(const TComponent& c, int indent) {
    // An unnamed component gets a header with only its class; the reader then takes that single
    // identifier as the class name.
    Line(indent, c.Name().empty() ? "object " + std::string(c.ClassName())
                                  : "object " + c.Name() + ": " + std::string(c.ClassName()));
    WriteProperties(c, "", indent + 1);
    for (int i = 0; i < c.ComponentCount(); ++i) {
      const TComponent* child = c.Components(i);
      // Subcomponents are skipped here because WriteProperty writes them as dotted properties of
      // the property that holds them.
      if (!child->IsSubComponent()) WriteComponent(*child, indent + 1);
    }
    Line(indent, "end");
  }

 private:
  void Line(int indent, const std::string& text) {
    out.append(static_cast<std::size_t>(indent) * 2, ' ');
    out += text;
    out += '\n';
  }

  // Only properties that are stored and have a getter are written; WriteProperty further drops
  // values that cannot or need not be read back.
  void WriteProperties(const TObject& obj, const std::string& prefix, int indent) {
    for (const TPropInfo* p : obj.ClassType()->Properties()) {
      if (!p->Stored || !p->Get) continue;
      WriteProperty(obj, *p, prefix, indent);
    }
  }

  // Reads the value through the getter into a TTypedValue of the property's type and writes one
  // line per kind. For every kind except objects, a property without a setter is skipped, because
  // Reader rejects a value for a read-only property.
  void WriteProperty(const TObject& obj, const TPropInfo& p, const std::string& prefix, int indent) {
    const TTypeInfo* t = p.PropType;
    const std::string name = prefix + std::string(p.Name);
    TTypedValue v(t);
    p.Get(&obj, v.Data(), p);
    const void* data = v.Data();
    switch (t->Kind) {
      case tkInteger:
      case tkChar:
      case tkWChar:
      case tkInt64:
      case tkEnumeration:
      case tkSet: {
        if (!p.Set) return;
        const int64_t ord = t->Ops.GetOrdinal(data);
        // A value equal to the declared default is left out; without a default, only an Int64 of 0
        // is left out, and other ordinals such as 0 are still written.
        if (p.HasDefault && ord == p.Default) return;
        if (!p.HasDefault && t->Kind == tkInt64 && ord == 0) return;  // Int64 defaults to 0
        Line(indent, name + " = " + OrdinalText(t, ord));
        return;
      }
      case tkFloat: {
        if (!p.Set) return;
        const Variant value = GetPropValue(&obj, p);
        if (t->FloatType == ftComp) {
          // Written as the integer it is: a double holds only 53 bits of it.
          const int64_t comp = static_cast<const Comp*>(data)->Value;
          if (comp != 0) Line(indent, name + " = " + IntToStr(comp));
        } else if (t->FloatType == ftCurr) {
          // A Currency is dropped only when its scaled integer is 0, and ".0" is added when its
          // text has no point so that it lexes as a float.
          if (value.AsCurrency().Scaled == 0) return;
          Line(indent, name + " = " + value.ToString() + (value.ToString().find('.') == std::string::npos ? ".0" : ""));
        } else if (t->FloatType == ftExtended) {
          // Its own shortest text: a double holds only 53 of its 64 bits.
          const Extended& e = *static_cast<const Extended*>(data);
          if (e == Extended{}) return;
          std::string text = e.ToText();
          if (text.find_first_of(".EN") == std::string::npos) text += ".0";
          Line(indent, name + " = " + text);
        } else {
          // Only positive zero is dropped: -0.0 is written so that its sign survives the round
          // trip.
          if (value.AsDouble() == 0.0 && !std::signbit(value.AsDouble())) return;
          Line(indent, name + " = " + FloatLiteral(value.AsDouble()));
        }
        return;
      }
      case tkLString:
      case tkString: {
        if (!p.Set) return;
        const auto& s = *static_cast<const std::string*>(data);
        if (!s.empty()) Line(indent, name + " = " + QuoteString(s));
        return;
      }
      case tkWString: {
        if (!p.Set) return;
        const auto& s = *static_cast<const WideString*>(data);
        // Wide strings are written through UTF-8; the reader turns the quoted text back with
        // Utf8ToUtf16.
        if (!s.empty()) Line(indent, name + " = " + QuoteString(Utf16ToUtf8(s)));
        return;
      }
      case tkVariant: {
        if (!p.Set) return;
        const auto& var = *static_cast<const Variant*>(data);
        if (var.IsEmpty()) return;
        Line(indent, name + " = " + VariantText(var, name));
        return;
      }
      case tkMethod: {
        if (!p.Set) return;
        bool assigned = false;
        const std::string_view handler = t->Event->HandlerName(data, assigned);
        if (!assigned) return;
        if (handler.empty()) {
          // An assigned handler without a name cannot be written, because the reader finds
          // handlers only by name; leaving it out would silently lose the assignment.
          throw EWriteError::CreateFmt(
              "Cannot write property %s: its handler was not registered under a name (vor::TEventHandlers)", name);
        }
        Line(indent, name + " = " + std::string(handler));
        return;
      }
      // Object properties do not need a setter: collections and owned objects are written through
      // the object the getter answers, and only a reference to another component needs the setter.
      case tkClass: {
        const TObject* o = t->Ops.GetObject(data);
        if (!o) return;
        if (const auto* coll = o->As<TCollection>()) {
          if (coll->Count() == 0) return;
          // A collection is written as "Name = <", then one "item ... end" block per item, with
          // the last block closed by "end>". For example, two items give "item", "end", "item",
          // "end>".
          Line(indent, name + " = <");
          for (int i = 0; i < coll->Count(); ++i) {
            Line(indent + 1, "item");
            WriteProperties(*coll->Items(i), "", indent + 2);
            Line(indent + 1, i + 1 == coll->Count() ? "end>" : "end");
          }
          return;
        }
        if (const auto* comp = o->As<TComponent>()) {
          if (comp->IsSubComponent()) {
            // A subcomponent's own properties are written with dotted names under this property,
            // such as "Prop.Sub = value", and no header is written for it.
            WriteProperties(*comp, name + ".", indent);
          } else if (p.Set && !comp->Name().empty()) {
            // A reference to a separate component is written by its name; an unnamed one cannot be
            // found again, so it is left out.
            Line(indent, name + " = " + comp->Name());
          }
          return;
        }
        if (o->Is<TPersistent>()) WriteProperties(*o, name + ".", indent);
        return;
      }
      default:
        return;
    }
  }

  // An enumeration value becomes its name, or its number when the name is empty. A set becomes a
  // list of names for its bits 0 to 31: with names A, B and C, the value 5 gives "[A, C]". Any
  // other ordinal becomes its decimal number.
  static std::string OrdinalText(const TTypeInfo* t, int64_t ord) {
    if (t->Kind == tkEnumeration && t->Enum) {
      const std::string_view n = t->Enum->NameOf(ord);
      if (!n.empty()) return std::string(n);
    }
    if (t->Kind == tkSet && t->Enum) {
      std::string r = "[";
      bool first = true;
      for (std::size_t i = 0; i < t->Enum->Names.size() && i < 32; ++i) {
        if (ord & (int64_t{1} << i)) {
          if (!first) r += ", ";
          r += t->Enum->Names[i];
          first = false;
        }
      }
      return r + "]";
    }
    return std::to_string(ord);
  }

  // A variant's text. A value whose plain literal reads back as another type is written as its
  // type's name applied to the literal ("Word(65535)", "OleStr('text')", "Currency(1.5)"), an
  // array as "VarArray(<element type>, <low>, <high>[, <low>, <high>...], [<elements>])" with
  // the elements in storage order. `name` (the property) is named when the value has no form.
  static std::string VariantText(const Variant& v, const std::string& name) {
    if (v.IsArray()) return ArrayText(v, name);
    const TVarType vt = v.VarType();
    switch (vt) {
      case varNull:
      case varBoolean:
      case varInteger:
      case varDouble:
      case varString:
        return PlainText(v, name);
      case varInt64:
        // An Int64 outside the 32-bit range reads back as Int64 on its own, so it is written
        // plainly. Within that range it would read back as an Integer, so it falls through and is
        // wrapped in its type name.
        if (v.AsInt64() < INT32_MIN || v.AsInt64() > INT32_MAX) return PlainText(v, name);
        break;
      default:
        break;
    }
    // For example, a Word holding 65535 gives its type name with "(65535)", and ReadVariantLiteral
    // converts the inner literal to that type.
    return Variant::TypeName(vt) + "(" + PlainText(v, name) + ")";
  }

  // The literal of a value without its type ("65535", "'text'", "1.5").
  static std::string PlainText(const Variant& v, const std::string& name) {
    switch (v.VarType()) {
      case varEmpty:
        return "Empty";
      case varNull:
        return "Null";
      case varBoolean:
        return v.AsBoolean() ? "True" : "False";
      case varSingle:
      case varDouble:
      case varDate:
        return FloatLiteral(v.AsDouble());
      case varCurrency:
        return v.ToString() + (v.ToString().find('.') == std::string::npos ? ".0" : "");
      case varString:
        return QuoteString(v.ToString());
      case varOleStr:
      case varUString:
        return QuoteString(Utf16ToUtf8(v.ToWideString()));
      case varError:
        return IntToStr(v.AsError());
      case varSmallint:
      case varInteger:
      case varShortInt:
      case varByte:
      case varWord:
      case varLongWord:
      case varInt64:
        return IntToStr(v.AsInt64());
      // Types with no literal form, such as an Empty outside an array, make the write raise
      // instead of producing text that would read back differently.
      default:
        throw EWriteError::CreateFmt(
            "Cannot write property %s: the component text has no form for a variant of type %s", name,
            Variant::TypeName(v.VarType()));
    }
  }

  static std::string ArrayText(const Variant& v, const std::string& name) {
    // Masking off the array flag leaves the element type, which is written first and then followed
    // by a low and high bound per dimension.
    const TVarType elementType = v.VarType() & varTypeMask;
    std::string r = "VarArray(" + Variant::TypeName(elementType);
    for (int dim = 1; dim <= v.ArrayDimCount(); ++dim) {
      r += ", " + IntToStr(v.ArrayLowBound(dim)) + ", " + IntToStr(v.ArrayHighBound(dim));
    }
    r += ", [";
    bool first = true;
    for (const Variant& e : v.Elements()) {
      if (!first) r += ", ";
      first = false;
      // Elements of a variant array carry their own types, so each is written with its type
      // wrapper and an empty one as Empty. Elements of a typed array are plain literals that the
      // reader converts to the element type.
      r += elementType == varVariant ? (e.IsEmpty() ? std::string("Empty") : VariantText(e, name)) : PlainText(e, name);
    }
    return r + "])";
  }
};

// ---------------------------------------------------------------------------------------------
// Tokenizer

enum class Tok { End, Ident, Integer, Float, String, Symbol };

// One token of the lexer. For numbers, text also keeps the literal as written, because the reader
// parses it again for Currency, Comp and Extended values that a double would round.
struct Token {
  Tok kind = Tok::End;
  std::string text;  // identifier, symbol, or the decoded string
  int64_t integer = 0;
  double number = 0;
  bool beyondDouble = false;  // a float literal outside a double's range (number is its rounding)
  int line = 1;
};

class Lexer {
 public:
  // The first token is read at once, so Peek is valid straight after construction and answers End
  // on empty input.
  explicit Lexer(std::string_view src) : src_(src) { Advance(); }

  const Token& Peek() const { return tok_; }
  Token Take() {
    Token t = tok_;
    Advance();
    return t;
  }
  // The line of the current, not yet taken, token; Reader uses it in its messages.
  int Line() const { return tok_.line; }

 private:
  // Reports the lexer's own line, which can be past the token's start line when a string continues
  // over several lines.
  [[noreturn]] void Fail(const std::string& what) const {
    throw EParserError(Format("Line %d: %s", line_, what), line_);
  }

  // Skips spaces, tabs, carriage returns and "//" comments up to the end of the line, and counts
  // each newline into line_.
  void SkipBlanks() {
    while (pos_ < src_.size()) {
      const char c = src_[pos_];
      if (c == '\n') {
        ++line_;
        ++pos_;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++pos_;
      } else if (c == '/' && pos_ + 1 < src_.size() && src_[pos_ + 1] == '/') {
        while (pos_ < src_.size() && src_[pos_] != '\n') ++pos_;
      } else {
        break;
      }
    }
  }

  void Advance() {
    SkipBlanks();
    // The token is reset before the checks, so at the end of the text it stays End, carrying the
    // current line.
    tok_ = Token{};
    tok_.line = line_;
    if (pos_ >= src_.size()) return;
    const char c = src_[pos_];
    const auto isAlpha = [](char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_'; };
    const auto isDigit = [](char ch) { return ch >= '0' && ch <= '9'; };
    if (isAlpha(c)) {
      const std::size_t start = pos_;
      while (pos_ < src_.size() && (isAlpha(src_[pos_]) || isDigit(src_[pos_]))) ++pos_;
      tok_.kind = Tok::Ident;
      tok_.text = std::string(src_.substr(start, pos_ - start));
      return;
    }
    // A number starts with a digit, '-', '$', or '+' directly before a digit. A lone '-' still
    // goes this way and fails as "Invalid number -".
    if (isDigit(c) || c == '-' || c == '$' || (c == '+' && pos_ + 1 < src_.size() && isDigit(src_[pos_ + 1]))) {
      const std::size_t start = pos_;
      if (c == '-' || c == '+') ++pos_;
      if ((c == '-' || c == '+') && pos_ < src_.size() && isAlpha(src_[pos_])) {
        // A signed infinity as FloatToText writes it ("-INF").
        const std::size_t word = pos_;
        while (pos_ < src_.size() && isAlpha(src_[pos_])) ++pos_;
        tok_.text = std::string(src_.substr(start, pos_ - start));
        if (!SameText(src_.substr(word, pos_ - word), "INF")) Fail("Invalid number " + tok_.text);
        tok_.kind = Tok::Float;
        tok_.number = c == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return;
      }
      bool isFloat = false;
      // A '$' introduces hex digits. The text, including the '$' and any sign, goes to
      // TryStrToInt64 and is never treated as a float.
      if (pos_ < src_.size() && src_[pos_] == '$') {
        ++pos_;
        while (pos_ < src_.size() && std::isxdigit(static_cast<unsigned char>(src_[pos_]))) ++pos_;
      } else {
        while (pos_ < src_.size()) {
          const char d = src_[pos_];
          if (isDigit(d)) {
            ++pos_;
          } else if (d == '.' || d == 'E' || d == 'e' ||
                     ((d == '-' || d == '+') && (src_[pos_ - 1] == 'E' || src_[pos_ - 1] == 'e'))) {
            isFloat = true;
            ++pos_;
          } else {
            break;
          }
        }
      }
      const std::string text(src_.substr(start, pos_ - start));
      tok_.text = text;
      if (isFloat) {
        // When the text does not fit a double, it is tried as an Extended; number then holds the
        // rounding, and beyondDouble lets the reader refuse it where only a double would be
        // stored.
        if (!TryStrToFloat(text, tok_.number)) {
          // Beyond a double's range it may still be an Extended's.
          Extended e;
          if (!Extended::TryParse(text, e)) Fail("Invalid number " + text);
          tok_.number = e.ToDouble();
          tok_.beyondDouble = true;
        }
        tok_.kind = Tok::Float;
      } else {
        if (!TryStrToInt64(text, tok_.integer)) Fail("Invalid number " + text);
        tok_.kind = Tok::Integer;
      }
      return;
    }
    // A string joins quoted parts and #n codes written next to each other, such as 'a'#10'b', and
    // also joins parts separated by '+', even across lines. A doubled quote stands for one quote.
    if (c == '\'' || c == '#') {
      tok_.kind = Tok::String;
      // Quoted parts and #n characters, possibly joined by '+' across lines.
      for (;;) {
        if (pos_ < src_.size() && src_[pos_] == '\'') {
          ++pos_;
          for (;;) {
            if (pos_ >= src_.size() || src_[pos_] == '\n') Fail("Unterminated string");
            if (src_[pos_] == '\'') {
              if (pos_ + 1 < src_.size() && src_[pos_ + 1] == '\'') {
                tok_.text += '\'';
                pos_ += 2;
                continue;
              }
              ++pos_;
              break;
            }
            tok_.text += src_[pos_++];
          }
        } else if (pos_ < src_.size() && src_[pos_] == '#') {
          ++pos_;
          int code = 0, digits = 0;
          // At most four digits are taken, and codes above 255 are refused, so #n always stands
          // for one byte.
          while (pos_ < src_.size() && isDigit(src_[pos_]) && digits < 4) {
            code = code * 10 + (src_[pos_++] - '0');
            ++digits;
          }
          if (digits == 0 || code > 255) Fail("Invalid character code in string");
          tok_.text += static_cast<char>(code);
        } else {
          const std::size_t save = pos_;
          const int saveLine = line_;
          SkipBlanks();
          if (pos_ < src_.size() && src_[pos_] == '+') {
            ++pos_;
            SkipBlanks();
            if (pos_ < src_.size() && (src_[pos_] == '\'' || src_[pos_] == '#')) continue;
            Fail("String expected after '+'");
          }
          // With no '+' ahead, the position and line are restored so that the next Advance skips
          // the same blanks again and counts their newlines only once.
          pos_ = save;
          line_ = saveLine;
          break;
        }
      }
      return;
    }
    // Each of these characters is a one-character symbol token; anything else that is left, such
    // as a lone '+', is refused.
    static constexpr std::string_view kSymbols = "=:[]<>,.()";
    if (kSymbols.find(c) != std::string_view::npos) {
      tok_.kind = Tok::Symbol;
      tok_.text = std::string(1, c);
      ++pos_;
      return;
    }
    Fail(Format("Invalid character '%s'", std::string(1, c)));
  }

  std::string_view src_;
  std::size_t pos_ = 0;
  int line_ = 1;
  Token tok_;
};

// ---------------------------------------------------------------------------------------------
// Reader

class Reader {
 public:
  // owner_ becomes the owner only of a root that Read creates; handlers_ is an optional handler
  // registry that is searched before those of the root and its owners.
  Reader(std::string_view text, TComponent* owner, const TEventHandlers* handlers = nullptr)
      : lex_(text), owner_(owner), handlers_(handlers) {}

  // Reads the text into `root` (creating it when null) and returns it.
  TComponent* Read(TComponent* root) {
    // A root created here is held in created until the end, so any failure frees it; release hands
    // it to the caller only after every step has succeeded.
    std::unique_ptr<TComponent> created;
    try {
      const int headerLine = lex_.Line();
      ExpectIdent("object");
      auto [name, className] = ReadHeader();
      if (root) {
        // With a given root, the header's class must match the root's class name
        // case-insensitively; descendants and ancestors do not count.
        if (!SameText(root->ClassName(), className)) {
          FailAt(headerLine, Format("Class %s does not match the component's class %s", className, root->ClassName()));
        }
      } else {
        const TClass* cls = GetClass(className);
        if (!cls || !cls->InheritsFrom(TComponent::StaticClass())) {
          FailAt(headerLine, Format("Class %s not found", className));
        }
        created.reset(static_cast<TComponent*>(cls->NewInstance(TCreateArgs{owner_, nullptr})));
        root = created.get();
      }
      root_ = root;
      BeginLoading(root);
      // The name is set only when it differs, so reading into an already named root leaves SetName
      // uncalled.
      if (!name.empty() && root->Name() != name) SetComponentName(*root, name);
      ReadBody(*root);
      // Anything after the root's closing 'end' is an error, and it is raised before any fixup is
      // applied.
      if (lex_.Peek().kind != Tok::End) Fail("Text after the final 'end'");
      ResolveFixups();
    } catch (...) {
      // On failure the loading flag is cleared on every marked component, and Loaded is not called
      // on any of them.
      for (TComponent* c : loaded_) c->SetLoading(false);
      throw;
    }
    // Loaded runs only after all fixups are applied, in the order the components were marked: the
    // root first, then its subcomponents, then children as the text gives them.
    for (TComponent* c : loaded_) c->Loaded();
    created.release();
    return root;
  }

 private:
  // A component reference waiting for the end of the text: the object and property to set, the
  // name as written, the property path and the line for messages.
  struct Fixup {
    TObject* target;
    const TPropInfo* prop;
    std::string name;
    std::string path;
    int line;
  };

  // Fail blames the line of the token at hand; FailAt is used where the error belongs to an
  // earlier token whose line was saved.
  [[noreturn]] void Fail(const std::string& what) const {
    throw EParserError(Format("Line %d: %s", lex_.Line(), what), lex_.Line());
  }
  [[noreturn]] void FailAt(int line, const std::string& what) const {
    throw EParserError(Format("Line %d: %s", line, what), line);
  }

  void ExpectIdent(std::string_view word) {
    const Token& t = lex_.Peek();
    if (t.kind != Tok::Ident || !SameText(t.text, word)) {
      Fail(Format("'%s' expected but '%s' found", word, t.kind == Tok::End ? std::string("end of text") : t.text));
    }
    lex_.Take();
  }

  void ExpectSymbol(char sym) {
    const Token& t = lex_.Peek();
    if (t.kind != Tok::Symbol || t.text[0] != sym) {
      Fail(Format("'%s' expected but '%s' found", std::string(1, sym),
                  t.kind == Tok::End ? std::string("end of text") : t.text));
    }
    lex_.Take();
  }

  std::string TakeIdent(const char* what) {
    const Token& t = lex_.Peek();
    if (t.kind != Tok::Ident) Fail(Format("%s expected", what));
    return lex_.Take().text;
  }

  // Answers the name and class of "Name: Class", or an empty name and the class when only one
  // identifier is given.
  std::pair<std::string, std::string> ReadHeader() {
    std::string first = TakeIdent("Component name or class");
    if (lex_.Peek().kind == Tok::Symbol && lex_.Peek().text == ":") {
      lex_.Take();
      return {first, TakeIdent("Class name")};
    }
    return {std::string(), first};
  }

  // An exception from SetName, such as one for a duplicate or invalid name, is raised again as a
  // parser error carrying the line.
  void SetComponentName(TComponent& c, const std::string& name) {
    try {
      c.SetName(name);
    } catch (const Exception& e) {
      Fail(e.Message());
    }
  }

  // Marks the component and, recursively, its subcomponents as loading, and records each one in
  // loaded_ so that Read can later call Loaded or clear the flag.
  void BeginLoading(TComponent* c) {
    c->SetLoading(true);
    loaded_.push_back(c);
    for (int i = 0; i < c->ComponentCount(); ++i) {
      TComponent* child = c->Components(i);
      if (child->IsSubComponent()) BeginLoading(child);
    }
  }

  static bool IsWord(const Token& t, std::string_view w) { return t.kind == Tok::Ident && SameText(t.text, w); }
  // The unsigned non-finite values as FloatToText writes them ("INF", "NAN").
  static bool IsNonFinite(const Token& t, double& out) {
    if (IsWord(t, "INF")) {
      out = std::numeric_limits<double>::infinity();
      return true;
    }
    if (IsWord(t, "NAN")) {
      out = std::numeric_limits<double>::quiet_NaN();
      return true;
    }
    return false;
  }

  // Reads properties and child blocks until 'end'. "object", "inherited" and "inline" all start a
  // child in the same way. Messages name the component by its name, or by its class when it has
  // none.
  void ReadBody(TComponent& comp) {
    for (;;) {
      const Token& t = lex_.Peek();
      if (t.kind == Tok::End) Fail("'end' expected but end of text found");
      if (IsWord(t, "end")) {
        lex_.Take();
        return;
      }
      if (IsWord(t, "object") || IsWord(t, "inherited") || IsWord(t, "inline")) {
        lex_.Take();
        ReadChild(comp);
        continue;
      }
      ReadProperty(comp, comp.Name().empty() ? std::string(comp.ClassName()) : comp.Name());
    }
  }

  void ReadChild(TComponent& parent) {
    const int line = lex_.Line();
    auto [name, className] = ReadHeader();
    // A child named in the text that already exists under the parent is reused and must have
    // exactly the named class; otherwise a new one is created.
    TComponent* child = name.empty() ? nullptr : parent.FindComponent(name);
    if (child && !SameText(child->ClassName(), className)) {
      FailAt(line, Format("Component %s is a %s, not a %s", name, child->ClassName(), className));
    }
    if (!child) {
      const TClass* cls = GetClass(className);
      if (!cls) FailAt(line, Format("Class %s not found", className));
      if (!cls->InheritsFrom(TComponent::StaticClass()) || cls->IsAbstract()) {
        FailAt(line, Format("Class %s is not a component class that can be created", className));
      }
      child = static_cast<TComponent*>(cls->NewInstance(TCreateArgs{&parent, nullptr}));
      // The new child is created with the parent as its owner; it is inserted explicitly only when
      // its constructor did not place it there.
      if (child->Owner() != &parent) parent.InsertComponent(child);
      if (!name.empty()) SetComponentName(*child, name);
    }
    BeginLoading(child);
    ReadBody(*child);
  }

  // Reads "A.B.C = value" relative to `obj`; `path` names `obj` in messages.
  void ReadProperty(TObject& obj, const std::string& path) {
    const int line = lex_.Line();
    std::vector<std::string> parts{TakeIdent("Property name")};
    while (lex_.Peek().kind == Tok::Symbol && lex_.Peek().text == ".") {
      lex_.Take();
      parts.push_back(TakeIdent("Property name"));
    }
    ExpectSymbol('=');
    TObject* target = &obj;
    std::string targetPath = path;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      const TPropInfo* p = target->ClassType()->FindProperty(parts[i]);
      if (!p) {
        FailAt(line, Format("Error reading %s.%s: Property %s does not exist", targetPath, parts[i], parts[i]));
      }
      TObject* next = p->PropType->Kind == tkClass && p->Get ? GetObjectProp(target, *p) : nullptr;
      if (!next)
        FailAt(line, Format("Error reading %s.%s: Property %s has no object to set", targetPath, parts[i], parts[i]));
      target = next;
      targetPath += "." + parts[i];
    }
    const std::string& last = parts.back();
    const TPropInfo* p = target->ClassType()->FindProperty(last);
    if (!p) FailAt(line, Format("Error reading %s.%s: Property %s does not exist", targetPath, last, last));
    ReadValue(*target, *p, targetPath + "." + last, line);
  }

  [[noreturn]] void BadValue(const std::string& path, int line, const Token& t) const {
    // A string token is shown in quotes, and a token with no text, such as the end of the text, is
    // shown as "(nothing)".
    const std::string shown = t.kind == Tok::String ? "'" + t.text + "'" : t.text;
    FailAt(line, Format("Error reading %s: Invalid property value %s", path,
                        shown.empty() ? std::string("(nothing)") : shown));
  }

  void ReadValue(TObject& obj, const TPropInfo& p, const std::string& path, int line) {
    const TTypeInfo* t = p.PropType;
    // Object properties are dispatched before the read-only check, because a collection can be
    // filled through its getter alone.
    if (t->Kind == tkClass) {
      ReadObjectValue(obj, p, path, line);
      return;
    }
    if (!p.Set) FailAt(line, Format("Error reading %s: Property is read-only", path));
    if (t->Kind == tkMethod && t->Event) {
      ReadEventValue(obj, p, path, line);
      return;
    }
    TTypedValue v(t);
    void* data = v.Data();
    const Token tok = lex_.Peek();
    switch (t->Kind) {
      case tkInteger:
      case tkInt64:
      case tkChar:
      case tkWChar:
        if (tok.kind != Tok::Integer) BadValue(path, line, tok);
        lex_.Take();
        if (t->Kind == tkInteger) {
          const bool isSigned = t->OrdType == otSByte || t->OrdType == otSWord || t->OrdType == otSLong;
          // The width comes from OrdType: up to otUByte means 8 bits and up to otUWord 16,
          // otherwise 32. For example, a signed 16-bit ordinal accepts -32768 to 32767 and an
          // unsigned byte 0 to 255. Int64, Char and WChar values are not range-checked here.
          const int bits = (t->OrdType <= otUByte) ? 8 : (t->OrdType <= otUWord) ? 16 : 32;
          const int64_t lo = isSigned ? -(int64_t{1} << (bits - 1)) : 0;
          const int64_t hi = isSigned ? (int64_t{1} << (bits - 1)) - 1 : (int64_t{1} << bits) - 1;
          if (tok.integer < lo || tok.integer > hi) BadValue(path, line, tok);
        }
        t->Ops.SetOrdinal(data, tok.integer);
        break;
      case tkEnumeration: {
        if (tok.kind != Tok::Ident) BadValue(path, line, tok);
        // IndexOf answers a negative index for an unknown name, which is refused like a missing
        // enumeration.
        const int ord = t->Enum ? t->Enum->IndexOf(tok.text) : -1;
        if (ord < 0) BadValue(path, line, tok);
        lex_.Take();
        t->Ops.SetOrdinal(data, ord);
        break;
      }
      case tkSet: {
        // A set is "[A, B]" with commas only between names, and "[]" gives 0. Each name sets bit 0
        // to 31, so a member at index 32 or above is refused, in line with the writer.
        if (tok.kind != Tok::Symbol || tok.text != "[") BadValue(path, line, tok);
        lex_.Take();
        int64_t bits = 0;
        bool first = true;
        for (;;) {
          const Token e = lex_.Peek();
          if (e.kind == Tok::Symbol && e.text == "]") {
            lex_.Take();
            break;
          }
          if (!first) {
            ExpectSymbol(',');
          }
          const Token name = lex_.Peek();
          const int ord = (name.kind == Tok::Ident && t->Enum) ? t->Enum->IndexOf(name.text) : -1;
          if (ord < 0 || ord >= 32) BadValue(path, line, name);
          lex_.Take();
          bits |= int64_t{1} << ord;
          first = false;
        }
        t->Ops.SetOrdinal(data, bits);
        break;
      }
      case tkFloat: {
        double d;
        // A float property accepts a float or integer literal, or the words INF and NAN.
        if (tok.kind == Tok::Float) {
          d = tok.number;
        } else if (tok.kind == Tok::Integer) {
          d = static_cast<double>(tok.integer);
        } else if (IsNonFinite(tok, d)) {
        } else {
          BadValue(path, line, tok);
        }
        lex_.Take();
        // Comp and Currency are read from the literal itself when it is exact, not through a double.
        if (t->FloatType == ftComp && tok.kind == Tok::Integer) {
          *static_cast<Comp*>(data) = Comp(tok.integer);
          break;
        }
        Currency exact;
        // A Currency is parsed from the literal's text, so for example "0.1" is stored exactly
        // rather than as the double nearest to it.
        if (t->FloatType == ftCurr && (tok.kind == Tok::Integer || tok.kind == Tok::Float) &&
            Currency::TryParse(tok.text, exact)) {
          *static_cast<Currency*>(data) = exact;
          break;
        }
        Extended extended;
        if (t->FloatType == ftExtended && (tok.kind == Tok::Integer || tok.kind == Tok::Float) &&
            Extended::TryParse(tok.text, extended)) {
          *static_cast<Extended*>(data) = extended;
          break;
        }
        // A literal beyond a double's range fits only an Extended; for every other float type it
        // is refused rather than stored as infinity.
        if (tok.beyondDouble) BadValue(path, line, tok);
        switch (t->FloatType) {
          case ftSingle:
            *static_cast<float*>(data) = static_cast<float>(d);
            break;
          case ftDouble:
            *static_cast<double*>(data) = d;
            break;
          case ftExtended:
            *static_cast<Extended*>(data) = Extended::FromDouble(d);
            break;
          case ftComp:
            *static_cast<Comp*>(data) = Comp(static_cast<int64_t>(d));
            break;
          case ftCurr:
            *static_cast<Currency*>(data) = Currency::FromDouble(d);
            break;
        }
        break;
      }
      case tkLString:
      case tkString:
        if (tok.kind != Tok::String) BadValue(path, line, tok);
        lex_.Take();
        *static_cast<std::string*>(data) = tok.text;
        break;
      case tkWString:
        if (tok.kind != Tok::String) BadValue(path, line, tok);
        lex_.Take();
        *static_cast<WideString*>(data) = Utf8ToUtf16(tok.text);
        break;
      case tkVariant:
        *static_cast<Variant*>(data) = ReadVariantLiteral(path, line, varVariant);
        break;
      default:
        FailAt(line, Format("Error reading %s: Properties of kind %s cannot be loaded", path, TypeKindName(t->Kind)));
    }
    // Exceptions from the setter become parser errors that carry the property path and the line.
    try {
      p.Set(&obj, data, p);
    } catch (const Exception& e) {
      FailAt(line, Format("Error reading %s: %s", path, e.Message()));
    }
  }

  // An event: a handler name looked up in the registries of the root and its owners, or nil.
  void ReadEventValue(TObject& obj, const TPropInfo& p, const std::string& path, int line) {
    const Token tok = lex_.Peek();
    if (tok.kind != Tok::Ident) BadValue(path, line, tok);
    lex_.Take();
    TTypedValue v(p.PropType);
    if (!IsWord(tok, "nil")) {
      const void* handler = nullptr;
      bool wrongType = false;
      const auto search = [&](const TEventHandlers* registry) {
        if (handler || wrongType || !registry) return;
        handler = registry->Find(tok.text, p.PropType, wrongType);
      };
      search(handlers_);
      for (const TComponent* c = root_; c; c = c->Owner()) search(c->FindHandlers());
      if (wrongType) {
        FailAt(line, Format("Error reading %s: Handler %s is not of the event type of property %s", path, tok.text,
                            std::string(p.Name)));
      }
      if (!handler) {
        FailAt(line, Format("Error reading %s: Handler %s for property %s is not registered", path, tok.text,
                            std::string(p.Name)));
      }
      p.PropType->Ops.Copy(v.Data(), handler);
    }
    try {
      p.Set(&obj, v.Data(), p);
    } catch (const Exception& e) {
      FailAt(line, Format("Error reading %s: %s", path, e.Message()));
    }
  }

  // A variant as VariantText writes it; `expected` is the type the value is to have (varVariant:
  // the literal's own). A typed literal converts from its text where that is exact: a string to
  // a wide string through UTF-8, a number to Currency or Int64 without a double.
  Variant ReadVariantLiteral(const std::string& path, int line, TVarType expected) {
    const Token tok = lex_.Take();
    if (tok.kind == Tok::Ident && lex_.Peek().kind == Tok::Symbol && lex_.Peek().text == "(") {
      lex_.Take();
      Variant v;
      if (SameText(tok.text, "VarArray")) {
        v = ReadVarArray(path, line);
      } else {
        const TVarType vt = TypeCodeNamed(tok.text);
        // Array type codes cannot wrap a single value; varArray is also what TypeCodeNamed answers
        // for an unknown name.
        if (vt == varArray || (vt & varArray) != 0) BadValue(path, line, tok);
        v = ReadVariantLiteral(path, line, vt);
      }
      ExpectSymbol(')');
      return Converted(std::move(v), expected, path, line);
    }
    Variant v;
    if (tok.kind == Tok::String) {
      // When a wide string is expected, the quoted UTF-8 text is turned into UTF-16 directly
      // instead of converting a narrow string variant.
      if (expected == varOleStr || expected == varUString) {
        v = expected == varOleStr ? Variant(Utf8ToUtf16(tok.text)) : Variant::UString(Utf8ToUtf16(tok.text));
      } else {
        v = Variant(tok.text);
      }
    } else if (tok.kind == Tok::Integer) {
      // An integer outside the 32-bit range, or one whose expected type is Int64, is kept as Int64
      // so that it never passes through an int32.
      if (expected == varInt64 || tok.integer < INT32_MIN || tok.integer > INT32_MAX) {
        v = Variant(tok.integer);
      } else {
        v = Variant(static_cast<int32_t>(tok.integer));
      }
    } else if (tok.kind == Tok::Float && !tok.beyondDouble) {
      v = Variant(tok.number);
    } else if (double nonFinite; IsNonFinite(tok, nonFinite)) {
      v = Variant(nonFinite);
    } else if (IsWord(tok, "True") || IsWord(tok, "False")) {
      v = Variant(IsWord(tok, "True"));
    } else if (IsWord(tok, "Null")) {
      v = Variant::Null();
    } else if (IsWord(tok, "Empty")) {
      v = Variant();
    } else {
      BadValue(path, line, tok);
    }
    Currency exact;
    // A Currency is made from the literal's text, and an Error code from an integer in the 32-bit
    // range; neither goes through the general conversion.
    if (expected == varCurrency && (tok.kind == Tok::Integer || tok.kind == Tok::Float) &&
        Currency::TryParse(tok.text, exact)) {
      return Variant(exact);
    }
    if (expected == varError && tok.kind == Tok::Integer && tok.integer >= INT32_MIN && tok.integer <= INT32_MAX) {
      return Variant::Error(static_cast<int32_t>(tok.integer));
    }
    return Converted(std::move(v), expected, path, line);
  }

  Variant Converted(Variant v, TVarType expected, const std::string& path, int line) {
    // A value already of the expected type, or one read where any type is allowed, is answered
    // unchanged; a failed conversion becomes a parser error.
    if (expected == varVariant || v.VarType() == expected) return v;
    try {
      return v.AsType(expected);
    } catch (const EVariantError& e) {
      FailAt(line, Format("Error reading %s: %s", path, e.Message()));
    }
  }

  // "VarArray(" has been read: the element type, bounds, and the elements up to "]".
  Variant ReadVarArray(const std::string& path, int line) {
    // Reads the element type name, then "low, high" pairs until a comma is followed by "[", then
    // the elements up to "]". "VarArray(Integer, 0, 2, [1, 2, 3])" gives one dimension of three
    // Integers. CreateArray checks that the bounds and elements agree, and its errors become
    // parser errors.
    const Token typeName = lex_.Peek();
    // A token that is not an identifier maps to varArray, so the check below refuses it just like
    // an array, Empty or Null element type.
    const TVarType elementType = typeName.kind == Tok::Ident ? TypeCodeNamed(typeName.text) : varArray;
    if ((elementType & varArray) != 0 || elementType == varEmpty || elementType == varNull) {
      BadValue(path, line, typeName);
    }
    lex_.Take();
    std::vector<TVarArrayBound> bounds;
    for (;;) {
      ExpectSymbol(',');
      if (lex_.Peek().kind == Tok::Symbol && lex_.Peek().text == "[") break;
      TVarArrayBound b;
      b.LowBound = static_cast<int32_t>(TakeBound(path, line));
      ExpectSymbol(',');
      b.HighBound = static_cast<int32_t>(TakeBound(path, line));
      bounds.push_back(b);
    }
    ExpectSymbol('[');
    std::vector<Variant> items;
    while (!(lex_.Peek().kind == Tok::Symbol && lex_.Peek().text == "]")) {
      if (!items.empty()) ExpectSymbol(',');
      if (lex_.Peek().kind == Tok::End) Fail("']' expected but end of text found");
      items.push_back(ReadVariantLiteral(path, line, elementType));
    }
    lex_.Take();
    try {
      return Variant::CreateArray(std::move(bounds), elementType, std::move(items));
    } catch (const EVariantError& e) {
      FailAt(line, Format("Error reading %s: %s", path, e.Message()));
    }
  }

  // Bounds must be integer tokens within the 32-bit range, because TVarArrayBound stores them as
  // int32.
  int64_t TakeBound(const std::string& path, int line) {
    const Token t = lex_.Take();
    if (t.kind != Tok::Integer || t.integer < INT32_MIN || t.integer > INT32_MAX) BadValue(path, line, t);
    return t.integer;
  }

  // The type code of a name as Variant::TypeName gives it; varArray when there is none.
  static TVarType TypeCodeNamed(std::string_view name) {
    static constexpr TVarType kCodes[] = {varEmpty,    varNull,     varSmallint, varInteger, varSingle,
                                          varDouble,   varCurrency, varDate,     varOleStr,  varError,
                                          varBoolean,  varVariant,  varShortInt, varByte,    varWord,
                                          varLongWord, varInt64,    varString,   varUString};
    for (TVarType vt : kCodes) {
      if (SameText(Variant::TypeName(vt), name)) return vt;
    }
    return varArray;
  }

  void ReadObjectValue(TObject& obj, const TPropInfo& p, const std::string& path, int line) {
    const Token tok = lex_.Peek();
    // The "<" form fills the collection the getter answers, so no setter is needed. It is cleared
    // first, then each "item ... end" block adds an item whose properties are named path[0],
    // path[1], and so on.
    if (tok.kind == Tok::Symbol && tok.text == "<") {
      lex_.Take();
      TObject* o = p.Get ? GetObjectProp(&obj, p) : nullptr;
      auto* coll = o ? o->As<TCollection>() : nullptr;
      if (!coll) FailAt(line, Format("Error reading %s: Property is not a collection", path));
      // BeginUpdate is paired with EndUpdate on both the normal and the failing path.
      coll->BeginUpdate();
      try {
        coll->Clear();
        int index = 0;
        for (;;) {
          const Token& n = lex_.Peek();
          if (n.kind == Tok::Symbol && n.text == ">") {
            lex_.Take();
            break;
          }
          ExpectIdent("item");
          TCollectionItem* item = coll->Add();
          const std::string itemPath = path + "[" + std::to_string(index++) + "]";
          while (!IsWord(lex_.Peek(), "end")) {
            if (lex_.Peek().kind == Tok::End) Fail("'end' expected but end of text found");
            ReadProperty(*item, itemPath);
          }
          lex_.Take();
        }
      } catch (...) {
        coll->EndUpdate();
        throw;
      }
      coll->EndUpdate();
      return;
    }
    if (tok.kind == Tok::Ident) {
      if (!p.Set) FailAt(line, Format("Error reading %s: Property is read-only", path));
      lex_.Take();
      std::string name = tok.text;
      while (lex_.Peek().kind == Tok::Symbol && lex_.Peek().text == ".") {
        lex_.Take();
        name += "." + TakeIdent("Component name");
      }
      // nil clears the reference at once. Any other name is held as a fixup, because the component
      // it names may only appear later in the text.
      if (SameText(name, "nil")) {
        SetObjectProp(&obj, p, nullptr);
        return;
      }
      if (!p.PropType->ClassType->InheritsFrom(TComponent::StaticClass())) {
        FailAt(line, Format("Error reading %s: Invalid property value %s", path, name));
      }
      fixups_.push_back(Fixup{&obj, &p, name, path, line});
      return;
    }
    BadValue(path, line, tok);
  }

  // A dotted path matches its first part against this component or one it owns, then continues
  // from there. A single name is looked up depth-first over the whole tree below `from`.
  TComponent* FindByPath(TComponent* from, std::string_view path) {
    // "A.B" walks owned components from `from`; a single name is searched in the whole tree.
    const std::size_t dot = path.find('.');
    if (dot != std::string_view::npos) {
      TComponent* c = SameText(from->Name(), path.substr(0, dot)) ? from : from->FindComponent(path.substr(0, dot));
      return c ? FindByPath(c, path.substr(dot + 1)) : nullptr;
    }
    if (SameText(from->Name(), path)) return from;
    if (TComponent* c = from->FindComponent(path)) return c;
    for (int i = 0; i < from->ComponentCount(); ++i) {
      if (TComponent* c = FindByPath(from->Components(i), path)) return c;
    }
    return nullptr;
  }

  // Each reference is looked up below the root, then below the root's owner when there is one. The
  // component found must descend from the property's class, and a setter exception becomes a
  // parser error at the reference's line.
  void ResolveFixups() {
    for (const Fixup& f : fixups_) {
      TComponent* c = FindByPath(root_, f.name);
      if (!c && root_->Owner()) c = FindByPath(root_->Owner(), f.name);
      if (!c) FailAt(f.line, Format("Error reading %s: Component %s not found", f.path, f.name));
      if (!c->ClassType()->InheritsFrom(f.prop->PropType->ClassType)) {
        FailAt(f.line, Format("Error reading %s: Component %s is a %s, not a %s", f.path, f.name, c->ClassName(),
                              f.prop->PropType->ClassType->ClassName()));
      }
      try {
        SetObjectProp(f.target, *f.prop, c);
      } catch (const Exception& e) {
        FailAt(f.line, Format("Error reading %s: %s", f.path, e.Message()));
      }
    }
  }

  Lexer lex_;
  TComponent* owner_;
  const TEventHandlers* handlers_;
  TComponent* root_ = nullptr;
  // Components in the order they were marked as loading, and so the order in which Loaded is
  // called.
  std::vector<TComponent*> loaded_;
  std::vector<Fixup> fixups_;
};

}  // namespace

// Writes the component as the outermost block at indent 0 and answers the whole text.
std::string ComponentToText(const TComponent& component) {
  Writer w;
  w.WriteComponent(component, 0);
  return w.out;
}

// The text must name root's class. The root is filled in place and never created, so a failure
// leaves it in whatever state the read reached, with its loading flag cleared.
void TextToComponent(std::string_view text, TComponent& root) {
  Reader r(text, root.Owner());
  r.Read(&root);
}

// Creates the root from the class named in the header, with no owner. The caller owns the result,
// and an unknown or non-component class raises EParserError.
std::unique_ptr<TComponent> CreateComponentFromText(std::string_view text) {
  Reader r(text, nullptr);
  return std::unique_ptr<TComponent>(r.Read(nullptr));
}

// Event handlers are looked up in `handlers` before any registry found on the root and its owners.
std::unique_ptr<TComponent> CreateComponentFromText(std::string_view text, const TEventHandlers& handlers) {
  Reader r(text, nullptr, &handlers);
  return std::unique_ptr<TComponent>(r.Read(nullptr));
}

}  // namespace vor
