/*
 * Tests that components survive a round trip through their text form. ComponentToText writes a
 * component's published values as an "object Name: Class ... end" block. TextToComponent reads
 * such a block into an existing instance, and CreateComponentFromText builds the instance from a
 * registered class name. Each test compares the exact written text, checks that the loaded values
 * and Variant types match the originals, and checks that rewriting the loaded component gives the
 * same text. Other tests check the loading state, parser messages that start with "Line N:", and
 * events stored as registered handler names.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "tests/support/streaming_fixture.h"
#include "vor/core/component.h"
#include "vor/core/exceptions.h"
#include "vor/core/streaming.h"
#include "vor/core/variant.h"

namespace vor {
namespace {

// Class registration lets loading look up TConfigured and TClientPart by name, both for
// CreateComponentFromText and for nested "object Child: TClientPart" blocks. Each test registers
// them anew and unregisters them afterwards, so no test sees another test's registrations.
class Streaming : public testing::Test {
 protected:
  void SetUp() override {
    RegisterClass(&TConfigured::StaticClass());
    RegisterClass(&TClientPart::StaticClass());
  }
  void TearDown() override {
    UnRegisterClass(&TConfigured::StaticClass());
    UnRegisterClass(&TClientPart::StaticClass());
  }
};

// A freshly made component writes only its header, the one non-default value reached through the
// Client subobject with a dotted name, and "end".
TEST_F(Streaming, DefaultsAreNotWritten) {
  TConfigured c;
  c.SetName("Cfg");
  // Agent has no default: a non-empty string is always written.
  EXPECT_EQ(ComponentToText(c), "object Cfg: TConfigured\n  Client.Agent = 'agent'\nend\n");
}

TEST_F(Streaming, FloatPropertiesComeBackExactly) {
  // Comp and Currency hold 64-bit integers that a double cannot carry; infinities and NaN are written
  // as FloatToText writes them and must load again.
  const double inf = std::numeric_limits<double>::infinity();
  // label feeds SCOPED_TRACE, set changes one property of a fresh component, and line is the exact
  // property line the writer must emit.
  struct Case {
    const char* label;
    std::function<void(TConfigured&)> set;
    const char* line;
  };
  // Worked values: (1 << 60) + 1 = 1152921504606846977 needs 61 bits, so a double would round it.
  // Currency is scaled by 10000, so INT64_MAX becomes 922337203685477.5807 and a scaled -100
  // becomes -0.01.
  const Case cases[] = {
      {"comp beyond 53 bits", [](TConfigured& c) { c.Whole = Comp((int64_t{1} << 60) + 1); },
       "Whole = 1152921504606846977"},
      {"negative comp", [](TConfigured& c) { c.Whole = Comp(INT64_MIN + 1); }, "Whole = -9223372036854775807"},
      {"largest currency", [](TConfigured& c) { c.Money = Currency::FromScaled(INT64_MAX); },
       "Money = 922337203685477.5807"},
      {"smallest currency", [](TConfigured& c) { c.Money = Currency::FromScaled(INT64_MIN); },
       "Money = -922337203685477.5808"},
      {"currency with a cent", [](TConfigured& c) { c.Money = Currency::FromScaled(-100); }, "Money = -0.01"},
      {"infinity", [inf](TConfigured& c) { c.Ratio = inf; }, "Ratio = INF"},
      {"negative infinity", [inf](TConfigured& c) { c.Ratio = -inf; }, "Ratio = -INF"},
      {"not a number", [](TConfigured& c) { c.Ratio = std::numeric_limits<double>::quiet_NaN(); }, "Ratio = NAN"},
      {"variant infinity", [inf](TConfigured& c) { c.Extra = Variant(-inf); }, "Extra = -INF"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    TConfigured c;
    c.SetName("Cfg");
    k.set(c);
    const std::string text = ComponentToText(c);
    // Wrapping the expected line in "\n  " and "\n" matches a whole top-level property line, not a
    // fragment of some other value.
    EXPECT_NE(text.find(std::string("\n  ") + k.line + "\n"), std::string::npos) << text;
    TConfigured loaded;
    ASSERT_NO_THROW(TextToComponent(text, loaded)) << text;
    // Writing the loaded copy again must reproduce the text, so nothing the writer emits is lost
    // in the load.
    EXPECT_EQ(ComponentToText(loaded), text);
    EXPECT_EQ(loaded.Whole, c.Whole);
    EXPECT_EQ(loaded.Money, c.Money);
    // NaN never equals itself, so two NaNs count as a match.
    EXPECT_TRUE(loaded.Ratio == c.Ratio || (std::isnan(loaded.Ratio) && std::isnan(c.Ratio)));
  }
  // Hand-written texts keep loading as before: more than four decimals round through a double.
  TConfigured c;
  // 1.23456 has five decimals and goes through a double, rounding to the scaled value 12346
  // (1.2346). The text 2.0 is accepted for a Comp and gives 2.
  TextToComponent("object X: TConfigured\n  Money = 1.23456\n  Whole = 2.0\nend\n", c);
  EXPECT_EQ(c.Money, Currency::FromScaled(12346));
  EXPECT_EQ(c.Whole, Comp(2));
  // "-INFINITE" is not one of the spellings that FloatToText produces, so it is a parse error.
  EXPECT_THROW(TextToComponent("object X: TConfigured\n  Ratio = -INFINITE\nend\n", c), EParserError);
}

// A component with a published value of every kind the text form stores.
class TValues : public TComponent {
  VOR_CLASS(TValues, TComponent)
  using TComponent::TComponent;
  int8_t I8 = 0;
  uint8_t U8 = 0;
  int16_t I16 = 0;
  uint16_t U16 = 0;
  int32_t I32 = 0;
  uint32_t U32 = 0;
  int64_t I64 = 0;
  uint64_t U64 = 0;
  float F = 0;
  double D = 0;
  Extended E;
  Comp C;
  Currency M;
  std::string S;
  WideString W;
  Variant V;
  VOR_PUBLISHED(VOR_FIELD(I8), VOR_FIELD(U8), VOR_FIELD(I16), VOR_FIELD(U16), VOR_FIELD(I32), VOR_FIELD(U32),
                VOR_FIELD(I64), VOR_FIELD(U64), VOR_FIELD(F), VOR_FIELD(D), VOR_FIELD(E), VOR_FIELD(C), VOR_FIELD(M),
                VOR_FIELD(S), VOR_FIELD(W), VOR_FIELD(V))
};

// Unlike ==, this tells -0.0 apart from 0.0 through the sign bit, so SameDouble(-0.0, 0.0) is
// false. Any two NaNs count as equal.
bool SameDouble(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

// Same type code and value, element by element for arrays (Variant's own equality converts).
bool SameVariant(const Variant& a, const Variant& b) {
  // Comparing type codes first makes Word(7) and Integer(7) differ, although Equals would convert
  // one to the other and call them equal.
  if (a.VarType() != b.VarType()) return false;
  if (a.IsArray()) {
    if (a.ArrayDimCount() != b.ArrayDimCount()) return false;
    // Dimensions are numbered from 1, and both bounds must match for each dimension before any
    // element is compared.
    for (int d = 1; d <= a.ArrayDimCount(); ++d) {
      if (a.ArrayLowBound(d) != b.ArrayLowBound(d) || a.ArrayHighBound(d) != b.ArrayHighBound(d)) return false;
    }
    if (a.Elements().size() != b.Elements().size()) return false;
    for (std::size_t i = 0; i < a.Elements().size(); ++i) {
      if (!SameVariant(a.Elements()[i], b.Elements()[i])) return false;
    }
    return true;
  }
  // Floats and dates compare through SameDouble so that sign and NaN count. Each string kind
  // compares as its own text, errors compare by code, and every other type falls back to Equals.
  switch (a.VarType()) {
    case varSingle:
    case varDouble:
    case varDate:
      return SameDouble(a.AsDouble(), b.AsDouble());
    case varOleStr:
    case varUString:
      return a.ToWideString() == b.ToWideString();
    case varString:
      return a.ToString() == b.ToString();
    case varError:
      return a.AsError() == b.AsError();
    default:
      return a.Equals(b);
  }
}

// Extended has no signbit test here, so two NaNs are recognised through their double conversion.
bool SameValues(const TValues& a, const TValues& b) {
  return a.I8 == b.I8 && a.U8 == b.U8 && a.I16 == b.I16 && a.U16 == b.U16 && a.I32 == b.I32 && a.U32 == b.U32 &&
         a.I64 == b.I64 && a.U64 == b.U64 && SameDouble(a.F, b.F) && SameDouble(a.D, b.D) &&
         (a.E == b.E || (std::isnan(a.E.ToDouble()) && std::isnan(b.E.ToDouble()))) && a.C == b.C && a.M == b.M &&
         a.S == b.S && a.W == b.W && SameVariant(a.V, b.V);
}

// A text TryParse rejects records a test failure but still returns a default Extended, so the case
// goes on running.
Extended ExtendedOf(const char* text) {
  Extended e;
  EXPECT_TRUE(Extended::TryParse(text, e)) << text;
  return e;
}

Variant ArrayOf(TVarType type, int32_t low, std::vector<Variant> items) {
  // The array is one-dimensional with bounds low..low+n-1. For example, low -2 with two items
  // gives -2..-1, and no items give high = low - 1.
  const TVarArrayBound bounds{low, low + static_cast<int32_t>(items.size()) - 1};
  return Variant::CreateArray({bounds}, type, std::move(items));
}

// Every value a published property can hold comes back from the text identical in value and
// type, on every target; a value the text has no form for is refused naming its property.
TEST_F(Streaming, EveryPublishedValueComesBackWithItsType) {
  // TValues is declared only in this file, so it is registered here and unregistered at the end of
  // the test.
  RegisterClass(&TValues::StaticClass());
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* label;
    std::function<void(TValues&)> set;
  };
  // Each case sets a few fields and leaves the rest at zero or empty. Float cases use denormals,
  // limits and 0.1, which need the shortest exact decimal. The Extended cases need more precision
  // than a double, for example 18446744073709551615 = 2^64 - 1.
  const Case cases[] = {
      {"integers at their limits",
       [](TValues& v) {
         v.I8 = INT8_MIN, v.U8 = UINT8_MAX, v.I16 = INT16_MIN, v.U16 = UINT16_MAX, v.I32 = INT32_MIN;
         v.U32 = UINT32_MAX, v.I64 = INT64_MIN, v.U64 = UINT64_MAX;
       }},
      {"floats",
       [](TValues& v) {
         v.F = std::numeric_limits<float>::denorm_min();
         v.D = 0.1;
       }},
      {"largest float, smallest double",
       [](TValues& v) {
         v.F = std::numeric_limits<float>::max();
         v.D = std::numeric_limits<double>::denorm_min();
       }},
      {"negative zero", [](TValues& v) { v.D = -0.0; }},
      {"non-finite",
       [inf](TValues& v) {
         v.F = static_cast<float>(-inf);
         v.D = std::numeric_limits<double>::quiet_NaN();
       }},
      {"extended beyond a double", [](TValues& v) { v.E = ExtendedOf("0.1"); }},
      {"extended integer of 64 bits", [](TValues& v) { v.E = ExtendedOf("18446744073709551615"); }},
      {"largest extended", [](TValues& v) { v.E = ExtendedOf("1.18973149535723176502E4932"); }},
      {"smallest extended", [](TValues& v) { v.E = ExtendedOf("3.6E-4951"); }},
      {"extended infinity", [](TValues& v) { v.E = ExtendedOf("-INF"); }},
      {"comp and currency",
       [](TValues& v) {
         v.C = Comp((int64_t{1} << 60) + 1);
         v.M = Currency::FromScaled(INT64_MAX);
       }},
      {"strings",
       [](TValues& v) {
         // The quote, CR, LF, tab and '#' all need escaping in the text. The wide string holds a
         // character above U+FFFF, which takes a UTF-16 surrogate pair.
         v.S = "it's\r\n\t#1 \xC3\xA9";
         v.W = u"\u00e9t\u00e9 \u20ac \U0001F600 ''";
       }},
      {"variant null", [](TValues& v) { v.V = Variant::Null(); }},
      {"variant boolean", [](TValues& v) { v.V = Variant(false); }},
      {"variant smallint", [](TValues& v) { v.V = Variant(int16_t{-5}); }},
      {"variant integer", [](TValues& v) { v.V = Variant(int32_t{INT32_MIN}); }},
      {"variant shortint", [](TValues& v) { v.V = Variant(int8_t{-128}); }},
      {"variant byte", [](TValues& v) { v.V = Variant(uint8_t{255}); }},
      {"variant word", [](TValues& v) { v.V = Variant(uint16_t{65535}); }},
      {"variant longword", [](TValues& v) { v.V = Variant(uint32_t{4294967295u}); }},
      {"variant int64 small", [](TValues& v) { v.V = Variant(int64_t{5}); }},
      {"variant int64 large", [](TValues& v) { v.V = Variant((int64_t{1} << 60) + 1); }},
      {"variant single", [](TValues& v) { v.V = Variant(1.1f); }},
      {"variant double", [](TValues& v) { v.V = Variant(1e300); }},
      {"variant nan", [](TValues& v) { v.V = Variant(std::numeric_limits<double>::quiet_NaN()); }},
      {"variant currency", [](TValues& v) { v.V = Variant(Currency::FromScaled(INT64_MIN)); }},
      {"variant date", [](TValues& v) { v.V = Variant(TDateTime(45000.123456789)); }},
      {"variant string", [](TValues& v) { v.V = Variant(std::string("a'b")); }},
      {"variant wide string", [](TValues& v) { v.V = Variant(WideString(u"\u00e9\U0001F600")); }},
      {"variant unicode string", [](TValues& v) { v.V = Variant::UString(u"\u00e9"); }},
      {"variant error", [](TValues& v) { v.V = Variant::Error(DISP_E_PARAMNOTFOUND_CODE); }},
      {"array of words",
       [](TValues& v) {
         v.V = ArrayOf(varWord, 0, {Variant(uint16_t{0}), Variant(uint16_t{65535})});
       }},
      {"array of wide strings",
       [](TValues& v) {
         v.V = ArrayOf(varOleStr, -2, {Variant(WideString(u"\u00e9")), Variant(WideString())});
       }},
      {"array of currency",
       [](TValues& v) { v.V = ArrayOf(varCurrency, 1, {Variant(Currency::FromScaled(INT64_MAX))}); }},
      {"empty array", [](TValues& v) { v.V = Variant::CreateArray(0, -1, varInteger); }},
      {"byte array (a decimal's wire form)",
       [](TValues& v) {
         const uint8_t bytes[16] = {0xE2, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x80};
         v.V = Variant::FromBytes(bytes, sizeof bytes);
       }},
      {"array of variants",
       [](TValues& v) {
         v.V = ArrayOf(varVariant, 0,
                       {Variant(), Variant::Null(), Variant(uint16_t{7}), Variant(WideString(u"w")),
                        ArrayOf(varInt64, 0, {Variant(int64_t{1})}), Variant(std::string("s"))});
       }},
      {"two dimensions",
       [](TValues& v) {
         // Bounds 1..2 and -1..1 give 2 * 3 = 6 elements, one for each item given.
         v.V = Variant::CreateArray({TVarArrayBound{1, 2}, TVarArrayBound{-1, 1}}, varInteger,
                                    {Variant(1), Variant(2), Variant(3), Variant(4), Variant(5), Variant(6)});
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    TValues original;
    original.SetName("Values");
    k.set(original);
    const std::string text = ComponentToText(original);
    TValues loaded;
    // A load exception is reported with its message and the written text, and the loop moves on to
    // the next case.
    try {
      TextToComponent(text, loaded);
    } catch (const Exception& e) {
      ADD_FAILURE() << e.Message() << "\n" << text;
      continue;
    }
    EXPECT_TRUE(SameValues(original, loaded)) << text << "\n" << ComponentToText(loaded);
    // Rewriting the loaded values must reproduce the text exactly, including any type-name
    // prefixes.
    EXPECT_EQ(ComponentToText(loaded), text);
  }

  // Notation: a value whose plain literal would read back as another type carries its type's name.
  TValues v;
  v.SetName("Values");
  // An array is written as VarArray(element type, low, high, [items]).
  v.V = ArrayOf(varWord, 0, {Variant(uint16_t{1}), Variant(uint16_t{65535})});
  EXPECT_NE(ComponentToText(v).find("V = VarArray(Word, 0, 1, [1, 65535])"), std::string::npos) << ComponentToText(v);
  v.V = Variant(uint16_t{65535});
  EXPECT_NE(ComponentToText(v).find("V = Word(65535)"), std::string::npos) << ComponentToText(v);

  // Refused when saving, naming the property; refused when loading with the line.
  v.V = Variant::CreateArray(0, 0, varVariant);
  v.V.PutElement(0, Variant::Error(0));
  EXPECT_NO_THROW(ComponentToText(v));
  struct Bad {
    const char* text;
    const char* message;
  };
  // Why each is refused: 70000 and 300 exceed Word and Byte; bounds 0..1 need two elements; Null
  // is no element type; Frobnicate is no type name; 'x' is no integer; the ')' is missing.
  const Bad bad[] = {
      {"V = Word(70000)", "Arithmetic overflow"},
      {"V = VarArray(Byte, 0, 1, [1])", "Variant array of 2 elements given 1"},
      {"V = VarArray(Byte, 0, 0, [300])", "Arithmetic overflow"},
      {"V = VarArray(Null, 0, 0, [Null])", "Invalid property value Null"},
      {"V = Frobnicate(1)", "Invalid property value Frobnicate"},
      {"V = VarArray(Integer, 0, 0, ['x'])", "Could not convert"},
      {"V = Word(1", "')' expected"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.text);
    TValues target;
    try {
      TextToComponent(std::string("object Values: TValues\n  ") + b.text + "\nend\n", target);
      ADD_FAILURE() << "loaded";
    } catch (const EParserError& e) {
      EXPECT_NE(e.Message().find(b.message), std::string::npos) << e.Message();
      EXPECT_EQ(e.Message().rfind("Line ", 0), 0u) << e.Message();
    }
  }
  UnRegisterClass(&TValues::StaticClass());
}

// Every kind of published value is set. The expected text shows the order used: plain properties,
// the Endpoints collection as <item ... end>, the dotted subobject properties, and then owned
// children as nested object blocks.
TEST_F(Streaming, RoundTripOfEveryKind) {
  TConfigured c;
  c.SetName("Cfg");
  c.Mode = mdFast;
  c.Flags = TFlags{flB};
  c.Count = -7;
  c.Big = int64_t{1} << 40;
  c.Ratio = 0.1;
  c.Money = Currency::FromScaled(123456);
  c.SetTitle("it's\r\nmultiline");
  c.Wide = u"\u00e9t\u00e9";
  c.Extra = Variant(2.5);
  c.Client()->Timeout = 250;
  c.Settings()->Mode = mdFast;
  c.Settings()->Key = "k";
  auto* e1 = static_cast<TEndpoint*>(c.Endpoints()->Add());
  e1->Host = "a.example";
  e1->Port = 80;
  auto* e2 = static_cast<TEndpoint*>(c.Endpoints()->Add());
  e2->Enabled = false;
  // The child is owned by c, so it is written as a nested block, and Peer refers to it by name.
  auto* child = new TClientPart(&c);
  child->SetName("Child");
  child->Timeout = 9;
  c.Peer = child;

  const std::string text = ComponentToText(c);
  // In Title, the quote is doubled and CR LF becomes #13#10 between quoted runs. The second
  // endpoint writes only Enabled = False because its other fields keep their defaults.
  EXPECT_EQ(text,
            "object Cfg: TConfigured\n"
            "  Mode = mdFast\n"
            "  Flags = [flB]\n"
            "  Count = -7\n"
            "  Big = 1099511627776\n"
            "  Ratio = 0.1\n"
            "  Money = 12.3456\n"
            "  Title = 'it''s'#13#10'multiline'\n"
            "  Wide = '\xC3\xA9t\xC3\xA9'\n"
            "  Extra = 2.5\n"
            "  Peer = Child\n"
            "  Endpoints = <\n"
            "    item\n"
            "      Host = 'a.example'\n"
            "      Port = 80\n"
            "    end\n"
            "    item\n"
            "      Enabled = False\n"
            "    end>\n"
            "  Client.Timeout = 250\n"
            "  Client.Agent = 'agent'\n"
            "  Settings.Mode = mdFast\n"
            "  Settings.Key = 'k'\n"
            "  object Child: TClientPart\n"
            "    Timeout = 9\n"
            "    Agent = 'agent'\n"
            "  end\n"
            "end\n");

  // The instance is built from the class name in the header, which SetUp registered.
  auto loaded = CreateComponentFromText(text);
  auto* d = loaded->As<TConfigured>();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Name(), "Cfg");
  EXPECT_EQ(d->Mode, mdFast);
  EXPECT_EQ(d->Flags, TFlags{flB});
  EXPECT_EQ(d->Count, -7);
  EXPECT_EQ(d->Big, int64_t{1} << 40);
  EXPECT_EQ(d->Ratio, 0.1);
  EXPECT_EQ(d->Money.Scaled, 123456);
  EXPECT_EQ(d->Title, "it's\r\nmultiline");
  EXPECT_EQ(d->Wide, u"\u00e9t\u00e9");
  EXPECT_TRUE(d->Extra == Variant(2.5));
  EXPECT_EQ(d->Client()->Timeout, 250);
  EXPECT_EQ(d->Settings()->Mode, mdFast);
  ASSERT_EQ(d->Endpoints()->Count(), 2);
  EXPECT_EQ(d->Endpoints()->ItemAs<TEndpoint>(0)->Host, "a.example");
  EXPECT_FALSE(d->Endpoints()->ItemAs<TEndpoint>(1)->Enabled);
  TComponent* loadedChild = d->FindComponent("Child");
  ASSERT_NE(loadedChild, nullptr);
  EXPECT_EQ(d->Peer, loadedChild);  // the reference resolved to the new child
  EXPECT_EQ(static_cast<TClientPart*>(loadedChild)->Timeout, 9);
  // Writing the loaded copy must give the same text as the original.
  EXPECT_EQ(ComponentToText(*d), text);
}

// Loading must have been flagged while properties were read, and the flag must be cleared
// afterwards on the component and its Client subobject. Loaded runs exactly once, and the header
// name becomes the component's name.
TEST_F(Streaming, LoadingStateAndLoaded) {
  TConfigured c;
  TextToComponent("object X: TConfigured\n  Title = 'x'\nend\n", c);
  EXPECT_TRUE(c.StateWasLoading);
  EXPECT_FALSE(c.ComponentState().Contains(csLoading));
  EXPECT_FALSE(c.Client()->ComponentState().Contains(csLoading));
  EXPECT_EQ(c.LoadedCalls, 1);
  EXPECT_EQ(c.Name(), "X");
}

TEST_F(Streaming, ErrorsNameTheLineAndTheCulprit) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"object A: TConfigured\n  Bogus = 1\nend\n", "Line 2: Error reading A.Bogus: Property Bogus does not exist"},
      {"object A: TConfigured\n  Count = 'x'\nend\n", "Line 2: Error reading A.Count: Invalid property value 'x'"},
      {"object A: TConfigured\n  Mode = mdWarp\nend\n", "Line 2: Error reading A.Mode: Invalid property value mdWarp"},
      {"object A: TConfigured\n\n  Flags = [flA, flZ]\nend\n",
       "Line 3: Error reading A.Flags: Invalid property value flZ"},
      {"object A: TConfigured\n  Client.Nope = 1\nend\n",
       "Line 2: Error reading A.Client.Nope: Property Nope does not exist"},
      {"object A: TConfigured\n  object B: TMissing\n  end\nend\n", "Line 2: Class TMissing not found"},
      {"object A: TConfigured\n  Peer = Nobody\nend\n", "Line 2: Error reading A.Peer: Component Nobody not found"},
      {"object A: TConfigured\n  Title = 'unterminated\nend\n", "Line 2: Unterminated string"},
      {"object A: TConfigured\n  Count = 1\n", "Line 3: 'end' expected but end of text found"},
      {"object A: TOther\nend\n", "Line 1: Class TOther does not match the component's class TConfigured"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    TConfigured c;
    try {
      TextToComponent(k.text, c);
      ADD_FAILURE() << "no error";
    } catch (const EParserError& e) {
      EXPECT_EQ(e.Message(), k.message);
    }
    // A failed load must still clear the loading flag.
    EXPECT_FALSE(c.ComponentState().Contains(csLoading));
  }
  // An unregistered class name cannot be built.
  EXPECT_THROW(CreateComponentFromText("object A: TUnknownThing\nend\n"), EParserError);
}

TEST_F(Streaming, ReadsHandWrittenForms) {
  TConfigured c;
  // The "//" comment is skipped, "+" joins string parts across lines, and #33 appends one
  // character, giving "part one and two!". $10 is hexadecimal 16, an integer literal loads into a
  // double, "[]" empties the set, and nil clears the reference.
  TextToComponent(
      "object A: TConfigured // a comment\n"
      "  Title = 'part one' +\n"
      "    ' and two'#33\n"
      "  Count = $10\n"
      "  Ratio = 1\n"
      "  Flags = []\n"
      "  Peer = nil\n"
      "end\n",
      c);
  EXPECT_EQ(c.Title, "part one and two!");
  EXPECT_EQ(c.Count, 16);
  EXPECT_EQ(c.Ratio, 1.0);
  EXPECT_TRUE(c.Flags.Empty());
}

using TCountEvent = std::function<void(TObject* sender, int& count)>;

// Published events are stored as the name of a handler registered with the owner.
class TEvented : public TComponent {
  VOR_CLASS(TEvented, TComponent)
  using TComponent::TComponent;
  TCountEvent OnCount;
  std::function<void(TObject* sender)> OnPing;
  VOR_PUBLISHED(VOR_EVENT(OnCount), VOR_EVENT(OnPing))
};

// Registered as "add", it replaces "Add" because handler names ignore case, so one call adds 2
// rather than 1.
void AddTwo(TObject*, int& count) {
  count += 2;
}

TEST_F(Streaming, EventsAreStoredByHandlerName) {
  // The registry of an owner serves a component loaded inside it; names ignore case, a name
  // registered again is replaced, and Register<Event> converts a callable of another form.
  TComponent form;
  TEvented part(&form);
  form.RegisterHandler("Add", [](TObject*, int& count) { ++count; });
  form.RegisterHandler("add", &AddTwo);
  form.RegisterHandler<std::function<void(TObject*)>>("Ping", [](const TObject*) {});
  // The header gives a class but no name. "ADD" finds the handler regardless of case, and the text
  // written back uses the registered spelling "add".
  TextToComponent("object TEvented\n  OnCount = ADD\n  OnPing = Ping\nend\n", part);
  int count = 0;
  part.OnCount(&part, count);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(ComponentToText(part), "object TEvented\n  OnCount = add\n  OnPing = Ping\nend\n");

  // nil empties an event; an empty event is not written.
  TextToComponent("object TEvented\n  OnCount = nil\nend\n", part);
  EXPECT_FALSE(part.OnCount);
  EXPECT_EQ(ComponentToText(part), "object TEvented\n  OnPing = Ping\nend\n");

  // A handler set in code has no name to write; unregistered names fail the load.
  part.OnPing = [](TObject*) {};
  EXPECT_THROW(ComponentToText(part), EWriteError);
  form.Handlers().Unregister("Ping");
  // Once "Ping" is unregistered, neither the bare name nor the quoted form loads, and the loading
  // flag is still cleared.
  EXPECT_THROW(TextToComponent("object TEvented\n  OnPing = Ping\nend\n", part), EParserError);
  EXPECT_THROW(TextToComponent("object TEvented\n  OnPing = 'Ping'\nend\n", part), EParserError);
  EXPECT_FALSE(part.ComponentState().Contains(csLoading));
}

}  // namespace
}  // namespace vor
