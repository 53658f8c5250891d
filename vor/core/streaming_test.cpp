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
  struct Case {
    const char* label;
    std::function<void(TConfigured&)> set;
    const char* line;
  };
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
    EXPECT_NE(text.find(std::string("\n  ") + k.line + "\n"), std::string::npos) << text;
    TConfigured loaded;
    ASSERT_NO_THROW(TextToComponent(text, loaded)) << text;
    EXPECT_EQ(ComponentToText(loaded), text);
    EXPECT_EQ(loaded.Whole, c.Whole);
    EXPECT_EQ(loaded.Money, c.Money);
    EXPECT_TRUE(loaded.Ratio == c.Ratio || (std::isnan(loaded.Ratio) && std::isnan(c.Ratio)));
  }
  // Hand-written texts keep loading as before: more than four decimals round through a double.
  TConfigured c;
  TextToComponent("object X: TConfigured\n  Money = 1.23456\n  Whole = 2.0\nend\n", c);
  EXPECT_EQ(c.Money, Currency::FromScaled(12346));
  EXPECT_EQ(c.Whole, Comp(2));
  EXPECT_THROW(TextToComponent("object X: TConfigured\n  Ratio = -INFINITE\nend\n", c), EParserError);
}

TEST_F(Streaming, AVariantArrayIsRefusedNotDropped) {
  TConfigured c;
  c.SetName("Cfg");
  c.Extra = Variant::CreateArray(0, 1, varInteger);
  try {
    ComponentToText(c);
    ADD_FAILURE() << "written";
  } catch (const EWriteError& e) {
    EXPECT_EQ(e.Message(), "Cannot write property Extra: the component text has no form for a variant array");
  }
}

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
  auto* child = new TClientPart(&c);
  child->SetName("Child");
  child->Timeout = 9;
  c.Peer = child;

  const std::string text = ComponentToText(c);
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
  EXPECT_EQ(ComponentToText(*d), text);
}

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
    EXPECT_FALSE(c.ComponentState().Contains(csLoading));
  }
  EXPECT_THROW(CreateComponentFromText("object A: TUnknownThing\nend\n"), EParserError);
}

TEST_F(Streaming, ReadsHandWrittenForms) {
  TConfigured c;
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

}  // namespace
}  // namespace vor
