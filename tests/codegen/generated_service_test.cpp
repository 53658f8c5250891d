// Code generated from CodegenTest.rodl, called end to end: typed proxies over the HTTP and the TCP
// channel against a server whose operations are served by the generated invoker.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CodegenTest.h"
#include "sample/sample_server.h"
#include "vor/channels/http_channel.h"
#include "vor/channels/remote_service.h"
#include "vor/channels/tcp_channel.h"
#include "vor/core/strings.h"
#include "vor/remoting/bin_message.h"
#include "vor/remoting/xml_node.h"

namespace {

using namespace vor;
using namespace CodegenTest;

// Builds an owned Point; used wherever a test or the server needs a nested Point object, such as
// corners, origins and the exception's Where.
std::unique_ptr<Point> MakePoint(int32_t x, int32_t y) {
  auto p = std::make_unique<Point>();
  p->X = x;
  p->Y = y;
  return p;
}

// A decimal arrives in its 16-byte wire form.
std::string DecimalText(const Decimal& d) {
  // Only a 16-byte encoding is turned into text. Any other size gives a description of the size
  // instead, for example "(12 bytes)", so a wrong length shows up in the test failure message.
  const std::vector<uint8_t> bytes = d.ToBytes();
  uint8_t wire[16] = {};
  if (bytes.size() != sizeof wire) return "(" + std::to_string(bytes.size()) + " bytes)";
  // The bytes are copied into a fixed 16-byte array because that is what BytesToText is given.
  std::memcpy(wire, bytes.data(), sizeof wire);
  return Decimal::BytesToText(wire);
}

// The server's side: what each operation does is easy to check from the caller.
class TGeometry : public TGeometry_Impl {
 public:
  // Ping is the inherited operation. Both IGeometry and IBase proxies reach it.
  UTF8String Ping() override { return "pong"; }
  // this_ is in-out and new_ is in. For example, new_=20 and this_=5 leave this_=25 and return 40.
  int32_t delete_(int32_t new_, int32_t& this_) override {
    this_ += new_;
    return new_ * 2;
  }
  // A null structure gives a null reply, which the last check in EveryDataTypeInAStructure relies
  // on.
  std::unique_ptr<Everything> EchoEverything(Everything* Value) override {
    if (!Value) return nullptr;
    // Assign yields an independent copy, so the reply does not share objects with the incoming
    // Value.
    auto copy = std::make_unique<Everything>();
    copy->Assign(Value);
    return copy;
  }
  // Each in-out parameter is changed in a way the caller can check. With Int=3, Money becomes
  // scaled 3*10000+1=30001, and When 10.0 returns 10.5. Big is negated, Ansi gets "!", Any becomes
  // "yes" or "no" from Flag, and Exact is replaced.
  double Scalars(int32_t Int, int64_t& Big, Currency& Money, TDateTime When, std::string& Ansi, WideString& Wide,
                 bool Flag, Variant& Any, const Guid& Id, Decimal& Exact, ::CodegenTest::Shade& Shade) override {
    Big = -Big;
    Money = Currency::FromScaled(Int * 10000LL + 1);
    Ansi += "!";
    Wide = u"\u20AC" + AnsiToWide(Id);
    Any = Variant(std::string(Flag ? "yes" : "no"));
    Exact = Decimal(Variant("-1234.5678"));
    // Light turns into Dark; every other shade turns into default_.
    Shade = Shade == Light ? Dark : default_;
    return When.Value + 0.5;
  }
  // Returns the sum of the corners' X values. Corners gets (sum, -sum) appended only if the caller
  // sent an array. Copy is always replaced. Data becomes its incoming text plus "+server", or just
  // "+server" when none arrived.
  int32_t Measure(::CodegenTest::Shape* Shape, std::unique_ptr<PointArray>& Corners,
                  std::unique_ptr<::CodegenTest::Shape>& Copy, std::unique_ptr<TROBinaryMemoryStream>& Data) override {
    int32_t sum = 0;
    // A null Shape or a Shape without Corners leaves sum at 0.
    if (Shape && Shape->Corners) {
      for (int32_t i = 0; i < Shape->Corners->ElementCount(); ++i) sum += (*Shape->Corners)[i]->X;
    }
    if (Corners) Corners->Add(MakePoint(sum, -sum));
    // Copy is created even for a null Shape, so the caller always gets back a Shape whose Name
    // ends in " (copy)".
    Copy = std::make_unique<::CodegenTest::Shape>();
    if (Shape) Copy->Assign(Shape);
    Copy->Name = Copy->Name + " (copy)";
    Data = std::make_unique<TROBinaryMemoryStream>((Data ? Data->ToString() : std::string()) + "+server");
    return sum;
  }
  // Sets Radius together with Name, Origin, class_ and line_width, so the caller can check that
  // each field of the returned Circle crossed the wire.
  std::unique_ptr<Circle> MakeCircle(double Radius) override {
    auto c = std::make_unique<Circle>();
    c->Name = "circle";
    c->Radius = Radius;
    c->Origin = MakePoint(1, 2);
    c->class_ = "round";
    c->line_width = 0.25;
    return c;
  }
  // Swaps rows and columns: out[c][r] = Value[r][c]. Rows come from Value's count and columns from
  // its first row. A null Value or zero rows gives an empty Matrix. Input {0,1,2},{10,11,12} gives
  // three rows, and out[2][1] is 12.
  std::unique_ptr<Matrix> Transpose(Matrix* Value) override {
    auto out = std::make_unique<Matrix>();
    const int32_t rows = Value ? Value->ElementCount() : 0;
    const int32_t cols = rows ? (*Value)[0]->ElementCount() : 0;
    for (int32_t c = 0; c < cols; ++c) {
      auto row = std::make_unique<IntegerList>();
      for (int32_t r = 0; r < rows; ++r) row->Add((*(*Value)[r])[c]);
      out->Add(std::move(row));
    }
    return out;
  }
  // Level 0 throws EBadShape with a Where point. Any other Level throws EWorseShape, which sets
  // Level but no Where.
  void Fail(int32_t Code, int64_t Level) override {
    if (Level == 0) {
      EBadShape e("bad shape");
      e.Code = Code;
      e.Reason = "too round";
      e.Where = MakePoint(3, 4);
      throw e;
    }
    EWorseShape e("worse shape");
    e.Code = Code;
    e.Level = Level;
    e.Reason = "much too round";
    throw e;
  }
  // Returns the same node, so the test checks only that an XML document survives the round trip.
  ComPtr<IXMLNode> Xml(const ComPtr<IXMLNode>& Doc) override { return Doc; }
  // A negative float_ throws EOdd_Shape with int_ set to the truncated value, so -3 gives -3.
  // Otherwise float_ is doubled in a copy, so 1.25 gives 2.5, while other fields such as Shade are
  // kept by Assign.
  std::unique_ptr<union_> Pair(union_* Value) override {
    if (Value && Value->float_ < 0) {
      EOdd_Shape e("odd");
      e.int_ = static_cast<int32_t>(Value->float_);
      throw e;
    }
    auto copy = std::make_unique<union_>();
    if (Value) copy->Assign(Value);
    copy->float_ *= 2;
    return copy;
  }
};

// One test instantiation: name becomes the test name suffix, http picks HTTP over TCP, and
// encryption is set on the channel.
struct Transport {
  const char* name;
  bool http;
  TROEncryptionMethod encryption;
};

class GeneratedService : public testing::TestWithParam<Transport> {
 protected:
  // Generated classes are registered once for the whole suite; CreateProxy<IGeometry> in SetUp
  // relies on the proxy class being registered.
  static void SetUpTestSuite() { RegisterClasses(); }
  static void TearDownTestSuite() { UnregisterClasses(); }

  // Starts a sample server whose Handler dispatches every request to the generated invoker on
  // impl_. It then wires a binary message, a channel and a remote service into a typed proxy.
  void SetUp() override {
    vorsample::TSampleServerOptions options;
    options.Handler = [this](TStream& request, TStream& reply) {
      // The request is rewound so the invoker reads the message from its start.
      request.SetPosition(0);
      TROBinMessage in, out;
      // Process returning true means a normal reply; false is reported as an exception reply.
      return TGeometry_Invoker::Process(impl_, in, out, request, reply) ? vorsample::TReplyKind::Message
                                                                        : vorsample::TReplyKind::ExceptionMessage;
    };
    server_ = std::make_unique<vorsample::TSampleServer>(options);
    server_->Start();
    // Every client object is created with &owner_ as its owner.
    auto* message = new TROBinMessage(&owner_);
    TROCustomSocketChannel* channel;
    // HTTP targets the server's URL; TCP connects to the loopback address on the server's TCP
    // port.
    if (GetParam().http) {
      auto* http = new TROHTTPChannel(&owner_);
      http->SetTargetURL(server_->HttpUrl());
      channel = http;
    } else {
      auto* tcp = new TROTCPChannel(&owner_);
      tcp->SetHost("127.0.0.1");
      tcp->SetPort(server_->TcpPort());
      channel = tcp;
    }
    // The TcpEnciphered case uses tetRijndael; the other two send plain messages.
    channel->Encryption()->EncryptionMethod = GetParam().encryption;
    service_ = new TRORemoteService(&owner_);
    service_->SetServiceName(IGeometry::ServiceName());
    service_->SetMessage(message);
    service_->SetChannel(channel);
    geometry_ = service_->CreateProxy<IGeometry>();
  }
  void TearDown() override {
    geometry_.Reset();
    server_->Stop();
  }

  TGeometry impl_;
  std::unique_ptr<vorsample::TSampleServer> server_;
  // Members are destroyed in reverse order of declaration: geometry_, then service_, owner_,
  // server_ and finally impl_.
  TComponent owner_;
  TRORemoteService* service_ = nullptr;
  ComPtr<IGeometry> geometry_;
};

// Ping, delete_ and the base proxy's Ping make three requests in all, hence RequestCount 3.
TEST_P(GeneratedService, InheritedAndKeywordNamedOperations) {
  EXPECT_EQ(geometry_->Ping(), "pong");
  int32_t value = 5;
  EXPECT_EQ(geometry_->delete_(20, value), 40);
  EXPECT_EQ(value, 25);
  // The ancestor's own proxy, under the ancestor's name.
  ComPtr<IBase> base = service_->CreateProxy<IBase>();
  EXPECT_EQ(base->Ping(), "pong");
  EXPECT_EQ(server_->RequestCount(), 3);
}

// Fills every field of Everything, including nested structures and arrays of each kind, and checks
// each field after a round trip through EchoEverything.
TEST_P(GeneratedService, EveryDataTypeInAStructure) {
  Everything v;
  v.Int = -7;
  v.Big = int64_t{1} << 60;
  v.Real = 2.5;
  v.Money = Currency::FromScaled(-123456789);
  v.When = TDateTime(45000.25);
  v.Ansi = "ansi";
  v.Utf8 = "utf8 \xC3\xA9";
  v.Wide = u"wide \u20AC";
  v.Flag = true;
  v.Any = Variant(int32_t{42});
  v.Doc = LoadXMLNode("<root a=\"1\"><child/></root>");
  v.Id = Guid("{5B3C4D6E-7F80-4192-A3B4-C5D6E7F8091A}");
  v.Exact = Decimal(Variant("79228162514264337593543950.335"));
  // The explicit length of 9 keeps the embedded zero bytes, which a plain C-string constructor
  // would cut off at the first one.
  v.Data = std::make_unique<TROBinaryMemoryStream>(std::string("\0\1\2binary", 9));
  v.Shade = ::CodegenTest::Shade::default_;
  v.Mode = N2nd_gear;
  v.Shape = std::make_unique<::CodegenTest::Shape>();
  v.Shape->Name = "nested";
  v.Shape->Origin = MakePoint(-1, 1);
  v.Shape->Corners = std::make_unique<PointArray>();
  v.Shape->Corners->Add(MakePoint(10, 20));
  v.Shape->class_ = "keyword field";
  v.Shape->line_width = 1.5;
  v.Shades = std::make_unique<ShadeArray>();
  v.Shades->Add(Dark);
  v.Shades->Add(Light);
  v.Names = std::make_unique<StringArray>();
  v.Names->Add("a");
  v.Names->Add("\xE2\x82\xAC");
  v.Blobs = std::make_unique<BlobArray>();
  v.Blobs->Add(std::make_unique<TROBinaryMemoryStream>("blob"));
  v.Grid = std::make_unique<Matrix>();
  // The first row stays empty and the second holds 9, so both an empty and a filled inner array
  // are checked.
  v.Grid->Add(std::make_unique<IntegerList>());
  v.Grid->Add(std::make_unique<IntegerList>());
  (*v.Grid)[1]->Add(9);

  const std::unique_ptr<Everything> back = geometry_->EchoEverything(&v);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Int, -7);
  EXPECT_EQ(back->Big, int64_t{1} << 60);
  EXPECT_EQ(back->Real, 2.5);
  EXPECT_EQ(back->Money.Scaled, -123456789);
  EXPECT_EQ(back->When.Value, 45000.25);
  EXPECT_EQ(back->Ansi, "ansi");
  EXPECT_EQ(back->Utf8, "utf8 \xC3\xA9");
  EXPECT_EQ(back->Wide, u"wide \u20AC");
  EXPECT_TRUE(back->Flag);
  EXPECT_TRUE(back->Any == Variant(int32_t{42}));
  ASSERT_TRUE(back->Doc);
  EXPECT_EQ(back->Doc->GetNodeName(), u"root");
  EXPECT_EQ(back->Id, "{5B3C4D6E-7F80-4192-A3B4-C5D6E7F8091A}");
  // The decimal is compared through its text form from DecimalText.
  EXPECT_EQ(DecimalText(back->Exact), "79228162514264337593543950.335");
  ASSERT_TRUE(back->Data);
  EXPECT_EQ(back->Data->ToString(), std::string("\0\1\2binary", 9));
  EXPECT_EQ(back->Shade, ::CodegenTest::Shade::default_);
  EXPECT_EQ(back->Mode, N2nd_gear);
  ASSERT_TRUE(back->Shape && back->Shape->Origin && back->Shape->Corners);
  EXPECT_EQ(back->Shape->Name, "nested");
  EXPECT_EQ(back->Shape->Origin->X, -1);
  ASSERT_EQ(back->Shape->Corners->ElementCount(), 1);
  EXPECT_EQ((*back->Shape->Corners)[0]->Y, 20);
  EXPECT_EQ(back->Shape->class_, "keyword field");
  EXPECT_EQ(back->Shape->line_width, 1.5);
  ASSERT_TRUE(back->Shades && back->Names && back->Blobs && back->Grid);
  ASSERT_EQ(back->Shades->ElementCount(), 2);
  EXPECT_EQ((*back->Shades)[0], Dark);
  ASSERT_EQ(back->Names->ElementCount(), 2);
  EXPECT_EQ((*back->Names)[1], "\xE2\x82\xAC");
  ASSERT_EQ(back->Blobs->ElementCount(), 1);
  EXPECT_EQ((*back->Blobs)[0]->ToString(), "blob");
  ASSERT_EQ(back->Grid->ElementCount(), 2);
  EXPECT_EQ((*back->Grid)[0]->ElementCount(), 0);
  EXPECT_EQ((*(*back->Grid)[1])[0], 9);

  // No structure: none back.
  EXPECT_EQ(geometry_->EchoEverything(nullptr), nullptr);
}

TEST_P(GeneratedService, InOutAndOutParametersOfEveryKind) {
  int64_t big = 77;
  Currency money;
  std::string ansi = "hi";
  WideString wide;
  Variant any(int32_t{1});
  Decimal exact;
  ::CodegenTest::Shade shade = Light;
  const double r = geometry_->Scalars(3, big, money, TDateTime(10.0), ansi, wide, true, any,
                                      Guid("{4A2B3C5D-6E7F-4081-92A3-B4C5D6E7F809}"), exact, shade);
  EXPECT_EQ(r, 10.5);
  EXPECT_EQ(big, -77);
  EXPECT_EQ(money.Scaled, 30001);
  EXPECT_EQ(ansi, "hi!");
  EXPECT_EQ(wide, u"\u20AC{4A2B3C5D-6E7F-4081-92A3-B4C5D6E7F809}");
  EXPECT_TRUE(any == Variant(std::string("yes")));
  EXPECT_EQ(DecimalText(exact), "-1234.5678");
  EXPECT_EQ(shade, Dark);

  ::CodegenTest::Shape shape;
  shape.Name = "square";
  shape.Corners = std::make_unique<PointArray>();
  for (int i = 1; i <= 4; ++i) shape.Corners->Add(MakePoint(i, 0));
  auto corners = std::make_unique<PointArray>();
  corners->Add(MakePoint(0, 0));
  std::unique_ptr<::CodegenTest::Shape> copy;
  auto data = std::make_unique<TROBinaryMemoryStream>("client");
  // The corner X values are 1+2+3+4=10. The caller's one-element corners array gets (10, -10)
  // appended, so its count becomes 2.
  EXPECT_EQ(geometry_->Measure(&shape, corners, copy, data), 10);
  ASSERT_TRUE(corners && copy && data);
  ASSERT_EQ(corners->ElementCount(), 2);
  EXPECT_EQ((*corners)[1]->X, 10);
  EXPECT_EQ((*corners)[1]->Y, -10);
  EXPECT_EQ(copy->Name, "square (copy)");
  ASSERT_TRUE(copy->Corners);
  EXPECT_EQ(copy->Corners->ElementCount(), 4);
  EXPECT_EQ(data->ToString(), "client+server");

  // Absent in-out objects travel as none.
  std::unique_ptr<PointArray> noCorners;
  std::unique_ptr<TROBinaryMemoryStream> noData;
  // With a null Shape the sum is 0. noCorners stays null because the server appends only to an
  // existing array. noData arrives as none, so the server makes "+server". copy is overwritten
  // with a fresh Shape.
  EXPECT_EQ(geometry_->Measure(nullptr, noCorners, copy, noData), 0);
  EXPECT_FALSE(noCorners);
  ASSERT_TRUE(noData);
  EXPECT_EQ(noData->ToString(), "+server");
}

TEST_P(GeneratedService, DescendantStructuresArraysOfArraysAndXml) {
  const std::unique_ptr<Circle> c = geometry_->MakeCircle(2.5);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Radius, 2.5);
  EXPECT_EQ(c->Name, "circle");
  EXPECT_EQ(c->class_, "round");
  EXPECT_EQ(c->line_width, 0.25);
  ASSERT_TRUE(c->Origin);
  EXPECT_EQ(c->Origin->Y, 2);

  Matrix m;
  for (int r = 0; r < 2; ++r) {
    auto row = std::make_unique<IntegerList>();
    // Row r holds r*10+k, giving {0,1,2} and {10,11,12}. The transposed (*t)[2][1] is the original
    // [1][2], which is 12.
    for (int k = 0; k < 3; ++k) row->Add(r * 10 + k);
    m.Add(std::move(row));
  }
  const std::unique_ptr<Matrix> t = geometry_->Transpose(&m);
  ASSERT_TRUE(t);
  ASSERT_EQ(t->ElementCount(), 3);
  EXPECT_EQ((*(*t)[2])[1], 12);

  // Keyword names: the C++ names are mangled, the wire names are the description's.
  union_ u;
  u.float_ = 1.25;
  u.Shade = Dark;
  const std::unique_ptr<union_> pair = geometry_->Pair(&u);
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->float_, 2.5);
  EXPECT_EQ(pair->Shade, Dark);
  // The C++ names union_ and float_ differ from the class and property names "union" and "float"
  // that the lookups use.
  EXPECT_EQ(std::string(union_::StaticClass().ClassName()), "union");
  ASSERT_NE(union_::StaticClass().FindProperty("float"), nullptr);

  ComPtr<IXMLNode> doc = geometry_->Xml(LoadXMLNode("<x/>"));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->GetNodeName(), u"x");
}

TEST_P(GeneratedService, DeclaredExceptionsArriveAsTheirClassWithTheirFields) {
  try {
    geometry_->Fail(12, 0);
    ADD_FAILURE() << "no exception";
  } catch (const EBadShape& e) {
    EXPECT_EQ(e.ClassName(), std::string("EBadShape"));
    // The client puts its own prefix before the server's message text.
    EXPECT_EQ(e.Message(), "An exception was raised on the server: bad shape");
    EXPECT_EQ(e.Code, 12);
    EXPECT_EQ(e.Reason, "too round");
    ASSERT_TRUE(e.Where);
    EXPECT_EQ(e.Where->X, 3);
    EXPECT_EQ(e.Where->Y, 4);
    // Copies own their own objects.
    const EBadShape copy = e;
    // Where points to a different object in the copy, so the two exceptions can be destroyed
    // independently.
    ASSERT_TRUE(copy.Where);
    EXPECT_NE(copy.Where.get(), e.Where.get());
    EXPECT_EQ(copy.Where->Y, 4);
  }
  try {
    // Any non-zero Level, here 2^40, makes the server throw EWorseShape. The client catches it as
    // EBadShape and reaches the EWorseShape fields through As; Where was never set, so it is
    // empty.
    geometry_->Fail(13, int64_t{1} << 40);
    ADD_FAILURE() << "no exception";
  } catch (const EBadShape& e) {
    const auto* worse = e.As<EWorseShape>();
    ASSERT_NE(worse, nullptr) << e.ClassName();
    EXPECT_EQ(worse->Level, int64_t{1} << 40);
    EXPECT_EQ(worse->Code, 13);
    EXPECT_EQ(worse->Reason, "much too round");
    EXPECT_FALSE(worse->Where);
  }
  // A class whose wire name is no C++ identifier.
  union_ negative;
  // -3 doubles as the negative trigger and the expected int_. The caught class reports
  // "EOdd-Shape" as its name.
  negative.float_ = -3;
  try {
    geometry_->Pair(&negative);
    ADD_FAILURE() << "no exception";
  } catch (const EOdd_Shape& e) {
    EXPECT_EQ(e.ClassName(), std::string("EOdd-Shape"));
    EXPECT_EQ(e.int_, -3);
  }
  // The connection stays usable.
  EXPECT_EQ(geometry_->Ping(), "pong");
}

// Three instantiations: HTTP, plain TCP and enciphered TCP, each named by Transport::name.
INSTANTIATE_TEST_SUITE_P(Channels, GeneratedService,
                         testing::Values(Transport{"Http", true, tetNone}, Transport{"Tcp", false, tetNone},
                                         Transport{"TcpEnciphered", false, tetRijndael}),
                         [](const testing::TestParamInfo<Transport>& p) { return std::string(p.param.name); });

// Registering twice and unregistering twice both complete, and lookups by wire name ("union",
// "EOdd-Shape") find the generated classes only while they are registered.
TEST(GeneratedRegistration, RegisteringTwiceAndUnregisteringTwiceIsHarmless) {
  RegisterClasses();
  RegisterClasses();
  EXPECT_EQ(FindComplexTypeClass("Everything"), &Everything::StaticClass());
  EXPECT_EQ(FindExceptionClass("EWorseShape"), &EWorseShape::StaticClass());
  EXPECT_EQ(FindExceptionClass("EOdd-Shape"), &EOdd_Shape::StaticClass());
  EXPECT_EQ(FindComplexTypeClass("union"), &union_::StaticClass());
  EXPECT_TRUE(FindProxyClass(IGeometry::IID));
  UnregisterClasses();
  EXPECT_EQ(FindComplexTypeClass("Everything"), nullptr);
  EXPECT_EQ(FindExceptionClass("EWorseShape"), nullptr);
  EXPECT_FALSE(FindProxyClass(IGeometry::IID));
  UnregisterClasses();
  // Interfaces: the service's UID, the ancestor as base.
  EXPECT_EQ(IGeometry::IID.ToString(), "{5B3C4D6E-7F80-4192-A3B4-C5D6E7F8091A}");
  EXPECT_TRUE((std::is_base_of_v<IBase, IGeometry>));
  EXPECT_EQ(std::string(kLibraryName), "CodegenTest");
}

}  // namespace
