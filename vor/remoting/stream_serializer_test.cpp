// The binary value encoding: bytes of every value kind, the field walk order, structures and
// arrays, and the reader's behaviour on hostile input.
#include "vor/remoting/stream_serializer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <typeinfo>
#include <vector>

#include "vor/core/variant.h"
#include "vor/platform/regional.h"
#include "vor/remoting/binary_stream.h"
#include "vor/remoting/complex_types.h"
#include "vor/remoting/remoting_test_util.h"
#include "vor/remoting/ro_exceptions.h"
#include "vor/remoting/xml_node.h"

using namespace vor;
using vortest::B;
using vortest::ExpectRaise;
using vortest::Hex;
using vortest::I32;
using vortest::Str;

namespace {

// Three ordinals stored in one byte. On the wire each takes an Int32 ordinal, so scBlue is written
// as 2 0 0 0, and the reader stores the low byte without a range check.
VOR_ENUM(TSerColor, uint8_t, scRed, scGreen, scBlue)

struct TSerRecord {
  // The single field only gives the record a body. Records are the kind both directions refuse
  // with EROUnknownType or EROException naming "tkRecord".
  int32_t a = 0;
};
VOR_RECORD(TSerRecord)

class TSerIntArray : public TROArrayOf<int32_t> {
  // A published array of Int32 elements. Its numbers are plain, so the exact serializer may write
  // them as one block after the presence byte and the count.
  VOR_CLASS(TSerIntArray, TROArrayOf<int32_t>)
  using TROArrayOf<int32_t>::TROArrayOf;
};

// A structure of two Int32 fields, a UTF-8 string, an owned array and an owned nested point. The
// walk writes them by name: Label, Next, Tags, X, Y.
class TSerPoint : public TROComplexType {
  VOR_CLASS(TSerPoint, TROComplexType)
  using TROComplexType::TROComplexType;
  int32_t X = 0;
  int32_t Y = 0;
  UTF8String Label;
  // When null, only a presence byte of 0 is written for it. When set, the array gives presence 1,
  // its Int32 count and the elements.
  std::unique_ptr<TSerIntArray> Tags;
  // May hold a TSerPoint3. The nested structure carries its own class name, so the reader
  // re-creates the descendant rather than the declared TSerPoint.
  std::unique_ptr<TSerPoint> Next;
  VOR_PUBLISHED(VOR_FIELD(X), VOR_FIELD(Y), VOR_FIELD(Label), VOR_FIELD(Tags), VOR_FIELD(Next))
};

// Its published Z joins the inherited fields in one walk. After "Y" in name order it comes last:
// X, Y, Z close a TSerPoint3's bytes.
class TSerPoint3 : public TSerPoint {
  VOR_CLASS(TSerPoint3, TSerPoint)
  using TSerPoint::TSerPoint;
  int32_t Z = 0;
  VOR_PUBLISHED(VOR_FIELD(Z))
};

// Publishes nothing, so its encoding is only the presence byte and class name. The tests also use
// it as a registered class that does not descend from TSerPoint.
class TSerOther : public TROComplexType {
  VOR_CLASS(TSerOther, TROComplexType)
  using TROComplexType::TROComplexType;
};

// Each element of this array is written as a structure of its own: presence byte, class name,
// fields. A null element is a single 0 byte.
class TSerPointArray : public TROObjectArrayOf<TSerPoint> {
  VOR_CLASS(TSerPointArray, TROObjectArrayOf<TSerPoint>)
  using TROObjectArrayOf<TSerPoint>::TROObjectArrayOf;
};

// Property names that show the byte-wise order: "A" < "b" < "_c" and "Item" < "Item2" < "ItemA".
class TSerOrder : public TROComplexType {
  VOR_CLASS(TSerOrder, TROComplexType)
  using TROComplexType::TROComplexType;
  // The declaration order differs from the walk order on purpose. Each field holds its position in
  // declaration order, so the encoded values show where every name was sorted to.
  int32_t b = 1, A = 2, _c = 3, ItemA = 4, Item = 5, Item2 = 6;
  VOR_PUBLISHED(VOR_FIELD(b), VOR_FIELD(A), VOR_FIELD(_c), VOR_FIELD(ItemA), VOR_FIELD(Item), VOR_FIELD(Item2))
};

// Every field kind the walk knows, with the string kinds that travel alike.
class TSerKinds : public TROComplexType {
  // One field of each kind the structure walk handles. The round trip checks the byte form of
  // every kind and the reading back.
  VOR_CLASS(TSerKinds, TROComplexType)
  using TROComplexType::TROComplexType;
  Guid Id;
  std::string Plain;
  WideString Wide;
  Currency Money;
  Comp Count;
  bool Flag = false;
  TSerColor Color = scRed;
  TDateTime When;
  int64_t Big = 0;
  Decimal Amount;
  Variant Any;
  ComPtr<IXMLNode> Xml;
  VOR_PUBLISHED(VOR_FIELD(Id), VOR_FIELD(Plain), VOR_FIELD(Wide), VOR_FIELD(Money), VOR_FIELD(Count), VOR_FIELD(Flag),
                VOR_FIELD(Color), VOR_FIELD(When), VOR_FIELD(Big), VOR_FIELD(Amount), VOR_FIELD(Any), VOR_FIELD(Xml))
};

class TSerBadField : public TROComplexType {
  VOR_CLASS(TSerBadField, TROComplexType)
  using TROComplexType::TROComplexType;
  // A char property has no encoding here. Writing it raises EROException and reading it raises
  // EROUnknownType, both naming "tkChar".
  char Letter = 'x';
  VOR_PUBLISHED(VOR_FIELD(Letter))
};

// Instantiated for every plain number type. It compares the block form of an array with the
// value-by-value form.
template <class T>
class TSerPlainArray : public TROArrayOf<T> {
  VOR_CLASS(TSerPlainArray, TROArrayOf<T>)
  using TROArrayOf<T>::TROArrayOf;
};

// An array that walks its own fields: the serializer writes what it writes.
class TSerOwnWalkArray : public TROArrayOf<int32_t> {
  VOR_CLASS(TSerOwnWalkArray, TROArrayOf<int32_t>)
  using TROArrayOf<int32_t>::TROArrayOf;
  // Writes its elements last to first through the generic Write. The array's count still comes
  // first, so {1, 2} goes out as count 2, then 2, then 1.
  void WriteFields(TROSerializer& aSerializer) override {
    // ElementCount() - 1 is -1 for an empty array, so the loop writes no element at all.
    for (int32_t i = ElementCount() - 1; i >= 0; --i)
      aSerializer.Write("item", TypeInfoOf<int32_t>(), ElementRef(i), i);
  }
};

// Arrays that publish properties of their own: they go between the count and the elements.
class TSerTaggedInts : public TROArrayOf<int32_t> {
  // An array of plain numbers that also publishes properties. Those properties are written between
  // its count and its elements, which the block path must honour.
  VOR_CLASS(TSerTaggedInts, TROArrayOf<int32_t>)
  using TROArrayOf<int32_t>::TROArrayOf;
  int32_t Scale = 0;
  UTF8String Unit;
  // Declared Unit first, but the walk puts Scale before Unit, by name, as for structures.
  VOR_PUBLISHED(VOR_FIELD(Unit), VOR_FIELD(Scale))
};
// Its elements are strings, which have no plain memory form. Only its own Scale property and the
// element strings show how properties and elements interleave.
class TSerTaggedNames : public TROArrayOf<UTF8String> {
  VOR_CLASS(TSerTaggedNames, TROArrayOf<UTF8String>)
  using TROArrayOf<UTF8String>::TROArrayOf;
  int32_t Scale = 0;
  VOR_PUBLISHED(VOR_FIELD(Scale))
};

// A field of each kind the binary writer puts in place (plain numbers of every size, strings, an
// array of plain numbers), beside fields it hands on: values without a plain form, arrays with
// properties of their own or with their own WriteFields, nested structures of both sorts.
class TSerMixed : public TROComplexType {
  // Holds every kind the binary writer can place in the memory stream directly, next to kinds it
  // passes on. This class is registered by the test that uses it, not by SetUp.
  VOR_CLASS(TSerMixed, TROComplexType)
  using TROComplexType::TROComplexType;
  int8_t S8 = 0;
  uint8_t U8 = 0;
  int16_t S16 = 0;
  uint16_t U16 = 0;
  int32_t S32 = 0;
  uint32_t U32 = 0;
  int64_t S64 = 0;
  float Single = 0;
  double Double = 0;
  TDateTime When;
  Currency Money;
  TSerColor Color = scRed;
  UTF8String Text;
  std::string Plain;
  WideString Wide;
  std::unique_ptr<TSerIntArray> Ints;
  // Present but empty. Written as presence 1 and count 0, it checks the block path when it has
  // zero bytes to copy.
  std::unique_ptr<TSerIntArray> NoInts;
  std::unique_ptr<TSerTaggedInts> Tagged;
  // Its own WriteFields must win over the block copy of its int32 elements.
  std::unique_ptr<TSerOwnWalkArray> OwnWalk;
  std::unique_ptr<TSerPoint> Point;
  // A value with no plain form, left to the generic path inside the structure walk.
  std::unique_ptr<XsDateTime> Stamp;
  VOR_PUBLISHED(VOR_FIELD(S8), VOR_FIELD(U8), VOR_FIELD(S16), VOR_FIELD(U16), VOR_FIELD(S32), VOR_FIELD(U32),
                VOR_FIELD(S64), VOR_FIELD(Single), VOR_FIELD(Double), VOR_FIELD(When), VOR_FIELD(Money),
                VOR_FIELD(Color), VOR_FIELD(Text), VOR_FIELD(Plain), VOR_FIELD(Wide), VOR_FIELD(Ints),
                VOR_FIELD(NoInts), VOR_FIELD(Tagged), VOR_FIELD(OwnWalk), VOR_FIELD(Point), VOR_FIELD(Stamp))
};

// A descendant encoding: it takes the value-by-value path everywhere.
class TSerValueByValue : public TROStreamSerializer {
  // A descendant adds nothing, but Exact() compares the exact class, so it is false here. Every
  // value then takes the generic path, and its bytes serve as the reference for the fast paths.
  VOR_CLASS(TSerValueByValue, TROStreamSerializer)
  using TROStreamSerializer::TROStreamSerializer;
};

class SerializerTest : public ::testing::Test {
 protected:
  // Registers the classes whose names the reader looks up when a structure or array of structures
  // comes in. An unregistered name gives "Unknown class".
  void SetUp() override {
    for (const TClass* c : {&TSerPoint::StaticClass(), &TSerPoint3::StaticClass(), &TSerOther::StaticClass(),
                            &TSerIntArray::StaticClass(), &TSerPointArray::StaticClass(), &TSerOrder::StaticClass(),
                            &TSerKinds::StaticClass(), &TSerBadField::StaticClass()}) {
      AddComplexTypeClass(c);
    }
  }
};

template <class T>
std::string Encode(const T& value) {
  // A fresh stream and serializer for each value, so no state kept by an earlier write can affect
  // the bytes.
  TMemoryStream m;
  TROStreamSerializer s(&m);
  // The name "v" never appears in the bytes. This encoding carries values only, and the expected
  // strings in the tests contain no field names.
  s.Write("v", TypeInfoOf<T>(), &value);
  return std::string(m.View());
}

// Reads one value of type T from `bytes` and checks that exactly all bytes were consumed.
template <class T>
T Decode(const std::string& bytes, T initial = T{}) {
  TMemoryStream m;
  m.LoadFromString(bytes);
  TROStreamSerializer s(&m);
  T value = std::move(initial);
  s.Read("v", TypeInfoOf<T>(), &value);
  // Fails the test when the reader stopped early, so that a reader consuming too few bytes cannot
  // pass on a correct value.
  EXPECT_EQ(m.Position(), m.Size()) << "bytes left unread: " << Hex(bytes);
  return value;
}

template <class T>
void ExpectWire(const T& value, const std::string& bytes, const char* label) {
  // Comparing Hex forms makes a mismatch print readable bytes instead of raw characters.
  EXPECT_EQ(Hex(Encode(value)), Hex(bytes)) << label;
  const T back = Decode<T>(bytes);
  // The bytes given here are decoded, not the encoder's output, so a wrong encoder and a matching
  // wrong decoder cannot hide each other.
  EXPECT_TRUE(back == value) << label;
}

// Builds the little-endian bytes of a double by shifting its bit pattern. The result does not
// depend on how the host orders bytes in memory.
std::string F64(double d) {
  uint64_t u;
  std::memcpy(&u, &d, 8);
  std::string out;
  for (int i = 0; i < 8; ++i) out += static_cast<char>(u >> (8 * i));
  return out;
}

TEST_F(SerializerTest, ScalarValuesHaveTheirFixedLayouts) {
  ExpectWire<int8_t>(-1, B({0xFF}), "ShortInt");
  ExpectWire<uint8_t>(200, B({0xC8}), "Byte");
  ExpectWire<int16_t>(-2, B({0xFE, 0xFF}), "SmallInt");
  ExpectWire<uint16_t>(0xABCD, B({0xCD, 0xAB}), "Word");
  ExpectWire<int32_t>(0x01020304, B({4, 3, 2, 1}), "Integer");
  ExpectWire<uint32_t>(0xFFFFFFFEu, B({0xFE, 0xFF, 0xFF, 0xFF}), "Cardinal");
  ExpectWire<int64_t>(-2, B({0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), "Int64");
  // Boolean is an enumeration, so true takes an Int32 ordinal of 1, four bytes, not one.
  ExpectWire<bool>(true, B({1, 0, 0, 0}), "Boolean is an Int32 ordinal");
  ExpectWire<TSerColor>(scBlue, B({2, 0, 0, 0}), "enumeration is an Int32 ordinal");
  ExpectWire<float>(1.0f, B({0, 0, 0x80, 0x3F}), "Single");
  ExpectWire<double>(-2.0, B({0, 0, 0, 0, 0, 0, 0, 0xC0}), "Double");
  // 1.0 in 80-bit form has the 64-bit significand 0x8000000000000000 and the biased exponent
  // 0x3FFF. Little-endian, that is eight bytes ending in 0x80, then FF 3F.
  ExpectWire<Extended>(Extended::FromDouble(1.0), B({0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}), "Extended, 10 bytes");
  ExpectWire<Comp>(Comp(5), B({5, 0, 0, 0, 0, 0, 0, 0}), "Comp");
  // 1.5 x 10000 = 15000 = 0x3A98, written as the eight little-endian bytes 98 3A 00 ... of the
  // scaled integer.
  ExpectWire<Currency>(Currency::FromDouble(1.5), B({0x98, 0x3A, 0, 0, 0, 0, 0, 0}), "Currency x 10000");
  ExpectWire<TDateTime>(TDateTime(36526.5), F64(36526.5), "date-time");
  // "é" takes two bytes in UTF-8, so the Int32 length is the byte count 3, not the character count
  // 2.
  ExpectWire<UTF8String>(UTF8String("h\xC3\xA9"), I32(3) + "h\xC3\xA9", "UTF-8 string");
  ExpectWire<std::string>(std::string(), I32(0), "empty ANSI string");
  // Two UTF-16 code units: the count is 2 and four bytes follow, each unit low byte first.
  ExpectWire<WideString>(u"A\u00E9", I32(2) + B({0x41, 0, 0xE9, 0}), "wide string counts code units");
  ExpectWire<WideString>(WideString(), I32(0), "empty wide string");
  // Memory form: the first three groups are little-endian (00010203 becomes 03 02 01 00, 0405
  // becomes 05 04, 0607 becomes 07 06). The last eight bytes keep their text order.
  ExpectWire<Guid>(Guid("{00010203-0405-0607-0809-0A0B0C0D0E0F}"),
                   B({3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15}), "GUID in memory form");
}

TEST_F(SerializerTest, GuidReadsBackAsUpperCaseTextAndFailsOnShortInput) {
  // The first memory byte 0xAB is the low byte of the first group, which reads back as 000102AB.
  // Hex digits come back upper-case (EF, not ef).
  EXPECT_EQ(Decode<Guid>(B({0xAB, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 0xEF})),
            "{000102AB-0405-0607-0809-0A0B0C0D0EEF}");
  // Three of the sixteen bytes: the GUID reader raises EROException rather than the stream's
  // EReadError.
  ExpectRaise<EROException>([] { Decode<Guid>(B({1, 2, 3})); }, "Unexpected end of stream.");
  // Text that does not parse as a GUID fails at writing, before any byte is written.
  ExpectRaise<EConvertError>([] { Encode(Guid("not a guid")); }, "'not a guid' is not a valid GUID value");
}

TEST_F(SerializerTest, DecimalTextBecomesMagnitudeScaleAndSign) {
  // -12.50: magnitude 1250 = 0x04E2 in the first twelve bytes, scale 2 in byte 14, and sign bit
  // 0x80 in byte 15.
  const std::string minus1250 = B({0xE2, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x80});
  EXPECT_EQ(Hex(Encode(Decimal(Variant("-12.50")))), Hex(minus1250));
  // From the double -12.5 the magnitude is 125 (0x7D) with scale 1: the trailing zero of a text
  // value is not kept.
  EXPECT_EQ(Hex(Encode(Decimal(Variant(-12.5)))), Hex(B({0x7D, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x80})));
  // A null variant writes sixteen zero bytes, which is the decimal zero.
  EXPECT_EQ(Encode(Decimal(Variant::Null())), std::string(16, '\0'));
  // A 16-byte array is taken as it is.
  const std::string raw = "0123456789abcdef";
  // Sixteen bytes given as a byte array are written unchanged, with no conversion.
  EXPECT_EQ(Encode(Decimal(Variant::FromBytes(raw.data(), 16))), raw);
  // 2^96 - 1 is the largest magnitude; one more digit does not fit.
  EXPECT_EQ(Hex(Encode(Decimal(Variant("79228162514264337593543950335")))),
            Hex(std::string(12, '\xFF') + B({0, 0, 0, 0})));
  ExpectRaise<EConvertError>([] { Encode(Decimal(Variant("792281625142643375935439503350"))); },
                             "Decimal value 792281625142643375935439503350 is out of range");
  ExpectRaise<EConvertError>([] { Encode(Decimal(Variant(""))); }, "Cannot convert empty string to decimal value");
  // Reading gives the 16 raw bytes back, unconverted.
  const Decimal back = Decode<Decimal>(minus1250);
  // The reader does not convert back to a number. It keeps the sixteen bytes as a variant byte
  // array with bounds 0 to 15.
  EXPECT_EQ(back.VarType(), varArray | varByte);
  EXPECT_EQ(back.ArrayLowBound(), 0);
  EXPECT_EQ(back.ArrayHighBound(), 15);
  const auto bytes = back.ToBytes();
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), minus1250);
  // Fifteen bytes are one short of the sixteen needed, which raises EROException as for GUIDs.
  ExpectRaise<EROException>([] { Decode<Decimal>(std::string(15, '\0')); }, "Unexpected end of stream.");
}

TEST_F(SerializerTest, FloatDecimalsTakeFifteenSignificantDigitsInPositionalForm) {
  // Magnitude (low 64 bits), scale, sign of the decimal a float variant becomes.
  struct Case {
    Variant value;
    uint64_t magnitude;
    int scale;
    bool negative;
  };
  const Case cases[] = {
      {Variant(0.1 + 0.2), 3, 1, false},                  // binary noise beyond 15 digits is dropped
      {Variant(3.3 * 3), 99, 1, false},                   //
      {Variant(1.0 / 3), 333333333333333, 15, false},     //
      {Variant(-2.5), 25, 1, true},                       //
      {Variant(100.0), 100, 0, false},                    // no trailing separator or zeros
      {Variant(1.5e-5), 15, 6, false},                    // no exponent form: 1.5E-5 is not 1.55
      {Variant(1e15), 1000000000000000, 0, false},        //
      {Variant(1.25e18), 1250000000000000000, 0, false},  //
      {Variant(0.1f), 100000001490116, 15, false},        // a single is taken at its exact value
      {Variant(0.0), 0, 0, false},                        //
  };
  for (const Case& c : cases) {
    std::string expected(16, '\0');
    // Spreads the 64-bit magnitude over bytes 0 to 7, low byte first. Bytes 8 to 11 stay zero for
    // these cases.
    for (int i = 0; i < 8; ++i) expected[static_cast<std::size_t>(i)] = static_cast<char>(c.magnitude >> (8 * i));
    expected[14] = static_cast<char>(c.scale);
    expected[15] = c.negative ? '\x80' : '\0';
    EXPECT_EQ(Hex(Encode(Decimal(c.value))), Hex(expected)) << c.value.AsDouble();
  }
  // 1e20 needs more than 64 bits: 0x56BC75E2D63100000.
  EXPECT_EQ(Hex(Encode(Decimal(Variant(1e20)))),
            Hex(B({0x00, 0x00, 0x10, 0x63, 0x2D, 0x5E, 0xC7, 0x6B, 0x05, 0, 0, 0, 0, 0, 0, 0})));
  // NaN and infinities have no decimal form, and they are refused with their text in the message.
  ExpectRaise<EConvertError>([] { Encode(Decimal(Variant(std::nan("")))); }, "Decimal value NAN is out of range");
  ExpectRaise<EConvertError>([] { Encode(Decimal(Variant(-HUGE_VAL))); }, "Decimal value -INF is out of range");
}

TEST_F(SerializerTest, StringLengthsAreCheckedBeforeAnythingIsAllocated) {
  // A negative length reads as an empty string and consumes the four length bytes only.
  {
    TMemoryStream m;
    // Length -5 is followed by four readable bytes that must stay unread.
    m.LoadFromString(I32(-5) + "rest");
    TROStreamSerializer s(&m);
    std::string out = "old";
    // The target holds "old" beforehand, so the test shows that a negative length clears it to
    // empty rather than leaving it unchanged.
    s.ReadUTF8String("v", out, -1, -1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(m.Position(), 4);
  }
  // Longer than the whole stream: refused, even though a shorter value follows.
  ExpectRaise<EROException>([] { Decode<UTF8String>(I32(1000) + Str("abc")); },
                            "Stream read error: Invalid string length \"1000\"");
  ExpectRaise<EROException>(
      [] {
        // Five UTF-16 units need ten bytes, and only four follow. The length is checked in bytes,
        // so the unit size counts.
        Decode<WideString>(I32(5) + B({0x41, 0, 0x42, 0}));
      },
      "Stream read error: Invalid string length \"5\"");
  // The largest Int32 length, refused as a length without trying to allocate it.
  ExpectRaise<EROException>([] { Decode<UTF8String>(I32(0x7FFFFFFF)); },
                            "Stream read error: Invalid string length \"2147483647\"");
  // Within the stream's size but past its end: the stream's own short-read error.
  ExpectRaise<EReadError>(
      [] {
        TMemoryStream m;
        // Fourteen bytes in all; from position 8 the length 6 is followed by only 2 bytes. The
        // test expects the stream's own EReadError here, not the length error.
        m.LoadFromString("xxxxxxxx" + I32(6) + "ab");
        m.SetPosition(8);
        TROStreamSerializer s(&m);
        std::string out;
        s.ReadAnsiString("v", out, -1, -1);
      },
      "Stream read error");
  // A maximum length.
  ExpectRaise<EROException>(
      [] {
        TMemoryStream m;
        m.LoadFromString(Str("abcd"));
        TROStreamSerializer s(&m);
        std::string out;
        // The last argument caps the length at 3, so the length 4 in the stream is refused
        // although all four bytes are there.
        s.ReadUTF8String("v", out, -1, 3);
      },
      "Stream read error: Invalid string length \"4\"");
}

TEST_F(SerializerTest, ShortFixedSizeReadsRaiseTheStreamError) {
  // Two bytes of a four-byte Int32: the stream's fixed-size read fails with EReadError.
  ExpectRaise<EReadError>([] { Decode<int32_t>(B({1, 2})); }, "Stream read error");
  ExpectRaise<EReadError>([] { Decode<double>(B({1, 2, 3, 4, 5, 6, 7})); }, "Stream read error");
  // Nine of the ten bytes an extended value needs.
  ExpectRaise<EReadError>([] { Decode<Extended>(std::string(9, '\0')); }, "Stream read error");
  // An enumeration is read as four bytes, so one byte is short.
  ExpectRaise<EReadError>([] { Decode<TSerColor>(B({1})); }, "Stream read error");
}

TEST_F(SerializerTest, EnumerationReaderKeepsBooleansValid) {
  // The reader stores the low byte without range check; a Boolean takes any non-zero low byte
  // as True (a bool may hold nothing but 0 and 1).
  EXPECT_EQ(Decode<bool>(I32(2)), true);
  // 0x100 has low byte 0, so it reads as false, although the Int32 is non-zero.
  EXPECT_EQ(Decode<bool>(I32(0x100)), false);
  // 7 lies outside the three named ordinals, and it is stored as it is.
  EXPECT_EQ(static_cast<int>(Decode<TSerColor>(I32(7))), 7);
}

struct VariantCase {
  const char* label;
  Variant value;
  std::string bytes;
};

TEST_F(SerializerTest, VariantsCarryTheirTypeCode) {
  // An Integer array with bounds 1..2. The wire gives code 0x2000 | 3, the low and high bounds,
  // and then each element with its own type code, as the case below spells out.
  Variant ints = Variant::CreateArray(1, 2, varInteger);
  ints.PutElement(1, Variant(int32_t{7}));
  ints.PutElement(2, Variant(int32_t{-1}));
  // An array of variants. Inside it a Boolean is written as code 11 and one byte, while at top
  // level it takes code 11 and an Int32.
  Variant mixed = Variant::CreateArray(0, 1, varVariant);
  mixed.PutElement(0, Variant(true));
  mixed.PutElement(1, Variant("x"));
  const uint8_t raw[] = {1, 2, 3};
  // Each case is a variant and its exact bytes: the Int32 type code, then the payload. Codes 16 to
  // 20 are the one-byte, unsigned and 64-bit integers; 256 is the 8-bit string.
  const VariantCase cases[] = {
      {"empty", Variant(), I32(0)},
      {"null", Variant::Null(), I32(1)},
      {"SmallInt", Variant(int16_t{-3}), I32(2) + B({0xFD, 0xFF})},
      {"Integer", Variant(int32_t{258}), I32(3) + I32(258)},
      {"Single", Variant(1.0f), I32(4) + B({0, 0, 0x80, 0x3F})},
      {"Double", Variant(-2.0), I32(5) + F64(-2.0)},
      {"Currency", Variant(Currency::FromDouble(2.5)), I32(6) + B({0xA8, 0x61, 0, 0, 0, 0, 0, 0})},
      {"Date", Variant(TDateTime(2.25)), I32(7) + F64(2.25)},
      {"OLE string as UTF-8", Variant(WideString(u"\u00E9")), I32(8) + Str("\xC3\xA9")},
      {"Boolean at top level: Int32", Variant(true), I32(11) + I32(1)},
      {"ShortInt", Variant(int8_t{-1}), I32(16) + B({0xFF})},
      {"Byte", Variant(uint8_t{200}), I32(17) + B({200})},
      {"LongWord", Variant(uint32_t{0x80000000u}), I32(19) + B({0, 0, 0, 0x80})},
      {"Int64", Variant(int64_t{-2}), I32(20) + B({0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
      {"8-bit string", Variant("ab"), I32(256) + Str("ab")},
      {"byte array", Variant::FromBytes(raw, 3), I32(0x2011) + I32(3) + B({1, 2, 3})},
      {"Integer array, element form", ints, I32(0x2003) + I32(1) + I32(2) + I32(3) + I32(7) + I32(3) + I32(-1)},
      {"Boolean inside an array: 1 byte", mixed,
       I32(0x200C) + I32(0) + I32(1) + I32(11) + B({1}) + I32(256) + Str("x")},
  };
  for (const VariantCase& c : cases) {
    EXPECT_EQ(Hex(Encode(c.value)), Hex(c.bytes)) << c.label;
    const Variant back = Decode<Variant>(c.bytes);
    // Checks the type as well as the value, so a value read back under a wider type would fail
    // here.
    EXPECT_EQ(back.VarType(), c.value.VarType()) << c.label;
    EXPECT_TRUE(back.Equals(c.value)) << c.label;
  }
}

TEST_F(SerializerTest, VariantCodesThatReadBackDifferently) {
  // Word is read back sign-extended as a SmallInt.
  EXPECT_EQ(Hex(Encode(Variant(uint16_t{65535}))), Hex(I32(18) + B({0xFF, 0xFF})));
  const Variant word = Decode<Variant>(I32(18) + B({0xFF, 0xFF}));
  EXPECT_EQ(word.VarType(), varSmallint);
  // The reader takes code 18 as a SmallInt, so 0xFFFF comes back as -1.
  EXPECT_EQ(word.AsInteger(), -1);
  // An error value travels without payload and stands for an omitted parameter.
  EXPECT_EQ(Encode(Variant::Error(5)), I32(10));
  // Whatever error was sent, the reader produces DISP_E_PARAMNOTFOUND_CODE.
  EXPECT_EQ(Decode<Variant>(I32(10)).AsError(), DISP_E_PARAMNOTFOUND_CODE);
  // The second string code is UTF-8 and comes back as an OLE string.
  EXPECT_EQ(Hex(Encode(Variant::UString(u"\u00E9"))), Hex(I32(258) + Str("\xC3\xA9")));
  EXPECT_EQ(Decode<Variant>(I32(258) + Str("\xC3\xA9")).VarType(), varOleStr);
  // A Boolean tests only the first of its four bytes.
  EXPECT_TRUE(Decode<Variant>(I32(11) + B({2, 0, 0, 0})).AsBoolean());
  // The first byte is 0, so the result is false, although the second byte is 1.
  EXPECT_FALSE(Decode<Variant>(I32(11) + B({0, 1, 0, 0})).AsBoolean());
}

// A typed array holds values of its element type: what a caller puts in is converted, every
// element goes out under the array's code, and what comes in is converted to it (a Word element
// keeps its value instead of reading back signed).
TEST_F(SerializerTest, TypedVariantArraysConvertTheirElements) {
  struct Case {
    const char* label;
    TVarType type;
    // Converted to the array's element type when stored, before anything is sent.
    Variant put;          // the value a caller stores
    std::string element;  // the element on the wire
    Variant held;         // what the array holds, before sending and after reading
  };
  // Each wire element keeps a type code of its own, but it is always the array's type: varWord
  // gives code 18 and varShortInt gives code 16 with one byte.
  const Case cases[] = {
      {"word", varWord, Variant(int32_t{65535}), I32(18) + B({0xFF, 0xFF}), Variant(uint16_t{65535})},
      {"smallint", varSmallint, Variant(int64_t{-2}), I32(2) + B({0xFE, 0xFF}), Variant(int16_t{-2})},
      {"shortint", varShortInt, Variant(-2.0), I32(16) + B({0xFE}), Variant(int8_t{-2})},
      {"longword", varLongWord, Variant(std::string("4294967295")), I32(19) + B({0xFF, 0xFF, 0xFF, 0xFF}),
       Variant(uint32_t{4294967295u})},
      {"int64", varInt64, Variant(int32_t{-1}), I32(20) + std::string(8, '\xFF'), Variant(int64_t{-1})},
      {"double", varDouble, Variant(int32_t{3}), I32(5) + F64(3.0), Variant(3.0)},
      {"currency", varCurrency, Variant(2.5), I32(6) + B({0xA8, 0x61, 0, 0, 0, 0, 0, 0}),
       Variant(Currency::FromScaled(25000))},
      {"boolean", varBoolean, Variant(int32_t{5}), I32(11) + B({1}), Variant(true)},
      {"OLE string", varOleStr, Variant(int32_t{12}), I32(8) + Str("12"), Variant(WideString(u"12"))},
      {"second string code", varUString, Variant(WideString(u"\u00E9")), I32(258) + Str("\xC3\xA9"),
       Variant::UString(u"\u00E9")},
      {"8-bit string", varString, Variant(int32_t{7}), I32(256) + Str("7"), Variant("7")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Variant array = Variant::CreateArray(0, 0, c.type);
    array.PutElement(0, c.put);
    EXPECT_EQ(array.GetElement(0).VarType(), c.held.VarType());
    // A one-element array with bounds 0..0: code 0x2000 | type, low 0, high 0, then the one
    // element with its code.
    const std::string wire = I32(0x2000 | c.type) + I32(0) + I32(0) + c.element;
    EXPECT_EQ(Hex(Encode(array)), Hex(wire));
    const Variant back = Decode<Variant>(wire);
    ASSERT_EQ(back.VarType(), varArray | c.type);
    EXPECT_EQ(back.GetElement(0).VarType(), c.held.VarType());
    // Unlike a top-level Word (code 18 read as SmallInt), an element of a Word array reads back as
    // Word with its unsigned value.
    EXPECT_TRUE(back.GetElement(0).Equals(c.held));
  }
  // An element that came in under another code is converted to the array's type as well.
  const Variant words = Decode<Variant>(I32(0x2012) + I32(0) + I32(1) + I32(3) + I32(7) + I32(2) + B({2, 0}));
  EXPECT_EQ(words.GetElement(0).VarType(), varWord);
  EXPECT_EQ(words.GetElement(0).AsInt64(), 7);
  ExpectRaise<EVariantError>(
      [] {
        // A SmallInt of -1 cannot become a Word, so the whole read fails with the variant
        // conversion error.
        Decode<Variant>(I32(0x2012) + I32(0) + I32(0) + I32(2) + B({0xFE, 0xFF}));
      },
      "Arithmetic overflow converting variant of type (Smallint) into type (Word)");
  // Values that do not convert are refused when stored, with the variant's conversion errors.
  Variant ints = Variant::CreateArray(0, 0, varInteger);
  ExpectRaise<EVariantError>([&] { ints.PutElement(0, Variant("x")); },
                             "Could not convert variant of type (String) into type (Integer)");
  // 2^40 does not fit an Int32 element.
  ExpectRaise<EVariantError>([&] { ints.PutElement(0, Variant(int64_t{1} << 40)); },
                             "Arithmetic overflow converting variant of type (Int64) into type (Integer)");
  // An array of variants keeps each element's own code.
  Variant mixed = Variant::CreateArray(0, 1, varVariant);
  mixed.PutElement(0, Variant(uint16_t{1}));
  mixed.PutElement(1, Variant(WideString(u"w")));
  // In an array of variants the Word keeps code 18 and the OLE string keeps code 8, each as given.
  EXPECT_EQ(Hex(Encode(mixed)), Hex(I32(0x200C) + I32(0) + I32(1) + I32(18) + B({1, 0}) + I32(8) + Str("w")));
}

// Decimal text a caller gives is read with the user's decimal separator; the text of a number the
// library makes itself is not affected by it.
TEST_F(SerializerTest, DecimalTextUsesTheUsersDecimalSeparator) {
  const std::string minus1250 = B({0xE2, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x80});
  struct Restore {
    // Sets the separator to a comma for this test only. The destructor restores the previous one
    // even when an expectation fails.
    char previous = platform::SetDecimalSeparator(',');
    ~Restore() { platform::SetDecimalSeparator(previous); }
  } comma;
  EXPECT_EQ(platform::DecimalSeparator(), ',');
  // With a comma separator, "-12,50" gives the same bytes as "-12.50" under a full stop: magnitude
  // 1250, scale 2, negative.
  EXPECT_EQ(Hex(Encode(Decimal(Variant("-12,50")))), Hex(minus1250));
  EXPECT_EQ(Hex(Encode(Decimal(Variant(WideString(u"-12,50"))))), Hex(minus1250));
  // A double converts through text the library makes itself, so the comma setting does not change
  // it: magnitude 125, scale 1.
  EXPECT_EQ(Hex(Encode(Decimal(Variant(-12.5)))), Hex(B({0x7D, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x80})));
  EXPECT_EQ(Hex(Encode(Decimal(Variant(Currency::FromScaled(-125000))))),
            Hex(B({0x7D, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x80})));
  // A full stop is then just another character to skip, as the separator of another region.
  EXPECT_EQ(Hex(Encode(Decimal(Variant("-12.50")))), Hex(B({0xE2, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80})));
}

TEST_F(SerializerTest, UnsupportedVariantsFailWithTheirTexts) {
  // Codes 13 and 9 at top level are refused as unsupported, with the code in the text.
  ExpectRaise<EROException>([] { Decode<Variant>(I32(13)); }, "Unsupported variant type \"13\" Not Supported");
  ExpectRaise<EROException>([] { Decode<Variant>(I32(9)); }, "Unsupported variant type \"9\" Not Supported");
  // Inside an array of variants the element form reports code 9 with its own exception class and
  // text.
  ExpectRaise<EROBinaryConversionException>([] { Decode<Variant>(I32(0x200C) + I32(0) + I32(0) + I32(9)); },
                                            "Marshaling of IDispatch (9) type variants is not supported.");
  ExpectRaise<EROBinaryConversionException>([] { Decode<Variant>(I32(0x200C) + I32(0) + I32(0) + I32(99)); },
                                            "Unsupported variant type \"99\"");
  ExpectRaise<EROBinaryConversionException>(
      [] {
        // Two dimensions: only one-dimensional variant arrays can be written.
        Encode(Variant::CreateArray({TVarArrayBound{0, 1}, TVarArrayBound{0, 1}}, varInteger));
      },
      "Variant Array DimCount must be 1 but is 2");
}

TEST_F(SerializerTest, ArraysOfTypesNoReaderTakesAreRefusedBeforeAnythingIsWritten) {
  const struct {
    TVarType type;
    const char* text;
  } cases[] = {
      {varEmpty, "Unsupported variant type \"8192\" Not Supported"},
      {varNull, "Unsupported variant type \"8193\" Not Supported"},
      {varDispatch, "Unsupported variant type \"8201\" Not Supported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TMemoryStream m;
    TROStreamSerializer s(&m);
    // Bounds 0..-1 make an empty array, so no element would reach an element check. The refusal
    // has to come from the array's type alone.
    const Variant empty = Variant::CreateArray(0, -1, c.type);
    // 8192, 8193 and 8201 are 0x2000 combined with codes 0, 1 and 9.
    ExpectRaise<EROException>([&] { s.Write("v", TypeInfoOf<Variant>(), &empty); }, c.text);
    // The refusal comes before the type code is written, so the stream stays empty.
    EXPECT_EQ(m.Size(), 0);
    // The reader refuses the same code, so nothing written by us fails only at the other side.
    ExpectRaise<EROException>([&] { Decode<Variant>(I32(0x2000 | c.type) + I32(0) + I32(-1)); }, c.text);
  }
  // Inside an array of variants the element form's exception class applies.
  Variant outer = Variant::CreateArray(0, 0, varVariant);
  outer.PutElement(0, Variant::CreateArray(0, -1, varEmpty));
  // Nested inside an array of variants, the same refusal takes the element form's exception class.
  ExpectRaise<EROBinaryConversionException>([&] { Encode(outer); }, "Unsupported variant type \"8192\"");
}

TEST_F(SerializerTest, VariantArrayBoundsAreCheckedAgainstTheRemainingBytes) {
  // 0x7FFFFFFF Integer elements cannot fit in the eight bytes that follow, so the bounds are
  // refused before the array is created.
  ExpectRaise<EROException>([] { Decode<Variant>(I32(0x2003) + I32(0) + I32(0x7FFFFFFE) + I32(3) + I32(1)); },
                            "Stream read error: Invalid variant array bounds \"0\" to \"2147483646\"");
  // A high bound below low - 1 is refused.
  ExpectRaise<EROException>([] { Decode<Variant>(I32(0x2003) + I32(5) + I32(3)); },
                            "Stream read error: Invalid variant array bounds \"5\" to \"3\"");
  ExpectRaise<EROException>(
      [] {
        // A byte-array count of 1000 with two bytes left is refused as an array length.
        Decode<Variant>(I32(0x2011) + I32(1000) + B({1, 2}));
      },
      "Stream read error: Invalid array length \"1000\"");
  // An empty array (high = low - 1) is fine.
  const Variant empty = Decode<Variant>(I32(0x2003) + I32(0) + I32(-1));
  EXPECT_EQ(empty.ArrayHighBound(), -1);
}

TEST_F(SerializerTest, DeeplyNestedVariantArraysFailInsteadOfExhaustingTheStack) {
  std::string bytes;
  // Each header is code 0x200C with bounds 0..0, so its one element is the next header. 100000
  // levels would nest without end, but reading stops at 256 levels.
  for (int i = 0; i < 100000; ++i) bytes += I32(0x200C) + I32(0) + I32(0);
  bytes += I32(0);
  ExpectRaise<EROException>([&] { Decode<Variant>(bytes); }, "Values are nested deeper than 256 levels");
}

TEST_F(SerializerTest, BinariesCarryPresenceSizeAndContent) {
  // The source stream is positioned at 2, yet all three bytes are written, from its start.
  TROBinaryMemoryStream content("abc");
  content.SetPosition(2);
  EXPECT_EQ(Encode(&content), B({1}) + I32(3) + "abc");
  // After writing, the source is left at its end (3), not at the position it had.
  EXPECT_EQ(content.Position(), 3);
  TROBinaryMemoryStream empty;
  // An empty binary still writes presence 1 and count 0, which a null binary (presence 0) does
  // not.
  EXPECT_EQ(Encode(&empty), B({1}) + I32(0));
  EXPECT_EQ(Encode(static_cast<TROBinaryMemoryStream*>(nullptr)), B({0}));

  std::unique_ptr<TROBinaryMemoryStream> back(Decode<TROBinaryMemoryStream*>(B({1}) + I32(3) + "xyz", nullptr));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->ToString(), "xyz");
  // The stream read back is positioned at its start, ready to read.
  EXPECT_EQ(back->Position(), 0);
  EXPECT_EQ(Decode<TROBinaryMemoryStream*>(B({0}), nullptr), nullptr);
  // The count 4 with 3 bytes left, and -1, are refused with the same message the string reader
  // uses.
  ExpectRaise<EROException>([] { Decode<TROBinaryMemoryStream*>(B({1}) + I32(4) + "xyz", nullptr); },
                            "Stream read error: Invalid string length \"4\"");
  ExpectRaise<EROException>([] { Decode<TROBinaryMemoryStream*>(B({1}) + I32(-1), nullptr); },
                            "Stream read error: Invalid string length \"-1\"");
}

TEST_F(SerializerTest, XmlNodesTravelAsTheirUtf8Text) {
  const ComPtr<IXMLNode> node = LoadXMLNode("<a x=\"1\"><b>\xC3\xA9</b></a>");
  const std::string bytes = Encode(node);
  // The node's XML text as a UTF-8 string: the Int32 byte length, then the text.
  EXPECT_EQ(bytes, Str("<a x=\"1\"><b>\xC3\xA9</b></a>"));
  const ComPtr<IXMLNode> back = Decode<ComPtr<IXMLNode>>(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->GetNodeName(), u"a");
  EXPECT_EQ(back->GetXML(), node->GetXML());
  // A null node is written as an empty string, length 0.
  EXPECT_EQ(Encode(ComPtr<IXMLNode>()), I32(0));
  EXPECT_FALSE(Decode<ComPtr<IXMLNode>>(I32(0)));
  // Text that is not well-formed XML fails at reading with the XML parser's exception.
  EXPECT_THROW(Decode<ComPtr<IXMLNode>>(Str("<a><b></a>")), EXmlError);
}

TEST_F(SerializerTest, FieldsAreWalkedInByteWiseNameOrder) {
  TSerOrder order;
  // b=1, A=2, _c=3, ItemA=4, Item=5, Item2=6 in declaration order; the walk gives
  // A b Item Item2 ItemA _c ('_' is 0x5F, after the letters once bit 5 is cleared).
  EXPECT_EQ(Hex(Encode(&order)), Hex(B({1}) + Str("TSerOrder") + I32(2) + I32(1) + I32(5) + I32(6) + I32(4) + I32(3)));
  EXPECT_TRUE(ByteWiseNameLess("b", "_c"));
  EXPECT_TRUE(ByteWiseNameLess("Item", "Item2"));
  // '2' (0x32) sorts before 'A' (0x41), so a digit suffix comes before a letter suffix.
  EXPECT_TRUE(ByteWiseNameLess("Item2", "ItemA"));
  // 'a' compares as 'A', which is before 'B', although the lower-case byte 0x61 is larger than
  // 0x42.
  EXPECT_TRUE(ByteWiseNameLess("a", "B"));
  EXPECT_FALSE(ByteWiseNameLess("B", "a"));
}

TEST_F(SerializerTest, StructureFieldsOfEveryKindRoundTrip) {
  TSerKinds k;
  k.Id = "{6A3E4F52-0C1B-4D7E-9B25-31D8C0F6A7E4}";
  k.Plain = "plain";
  k.Wide = u"w\u00FC";
  k.Money = Currency::FromDouble(-3.25);
  k.Count = Comp(-9);
  k.Flag = true;
  k.Color = scGreen;
  k.When = 40000.75;
  k.Big = int64_t{1} << 40;
  // "1.5" gives magnitude 15 with scale 1, which the expected bytes below show as 0x0F and 1 in
  // byte 14.
  k.Amount = Variant("1.5");
  k.Any = Variant(int32_t{42});
  k.Xml = LoadXMLNode("<n/>");
  const std::string bytes = Encode(&k);
  // Amount, Any, Big, Color, Count, Flag, Id, Money, Plain, When, Wide, Xml.
  std::string expected = B({1}) + Str("TSerKinds");
  // Fields go out in name order, so Amount, the first by name, comes right after the header,
  // whatever the declaration order.
  expected += B({0x0F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0});  // Amount 1.5
  expected += I32(3) + I32(42);                                        // Any
  // 2^40 little-endian: only byte 5 is 1.
  expected += B({0, 0, 0, 0, 0, 1, 0, 0});                             // Big
  expected += I32(1);                                                  // Color
  // Comp -9 is the Int64 two's complement 0xFFFFFFFFFFFFFFF7, low byte first.
  expected += B({0xF7, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});     // Count
  expected += I32(1);                                                  // Flag
  expected += B({0x52, 0x4F, 0x3E, 0x6A, 0x1B, 0x0C, 0x7E, 0x4D, 0x9B, 0x25, 0x31, 0xD8, 0xC0, 0xF6, 0xA7, 0xE4});
  // -3.25 x 10000 = -32500 = 0xFFFFFFFFFFFF810C, low byte first.
  expected += B({0x0C, 0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});  // Money -32500
  expected += Str("plain");                                         // a plain string travels like UTF-8
  expected += F64(40000.75);                                        // When
  expected += I32(2) + B({0x77, 0, 0xFC, 0});                       // Wide
  expected += Str("<n/>");                                          // Xml
  EXPECT_EQ(Hex(bytes), Hex(expected));

  std::unique_ptr<TSerKinds> back(static_cast<TSerKinds*>(Decode<TSerKinds*>(bytes, nullptr)));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Id, k.Id);
  EXPECT_EQ(back->Plain, "plain");
  EXPECT_EQ(back->Wide, k.Wide);
  EXPECT_EQ(back->Money, k.Money);
  EXPECT_EQ(back->Count, k.Count);
  EXPECT_TRUE(back->Flag);
  EXPECT_EQ(back->Color, scGreen);
  EXPECT_EQ(back->When.Value, 40000.75);
  EXPECT_EQ(back->Big, k.Big);
  // The decimal comes back as its sixteen raw bytes, not as 1.5.
  EXPECT_EQ(back->Amount.ToBytes().size(), 16u);
  EXPECT_EQ(back->Any.AsInteger(), 42);
  ASSERT_TRUE(back->Xml);
  EXPECT_EQ(back->Xml->GetNodeName(), u"n");
}

TEST_F(SerializerTest, NestedStructuresAndArraysAndMissingValues) {
  TSerPoint p;
  p.X = 1;
  p.Y = 2;
  p.Label = "p";
  p.Tags = std::make_unique<TSerIntArray>();
  p.Tags->Add(10);
  p.Tags->Add(20);
  p.Next = std::make_unique<TSerPoint3>();
  p.Next->X = 5;
  static_cast<TSerPoint3*>(p.Next.get())->Z = 9;
  const std::string bytes = Encode(&p);
  // Label, Next, Tags, X, Y.
  const std::string next = B({1}) + Str("TSerPoint3") + Str("") + B({0}) + B({0}) + I32(5) + I32(0) + I32(9);
  EXPECT_EQ(Hex(bytes),
            Hex(B({1}) + Str("TSerPoint") + Str("p") + next + B({1}) + I32(2) + I32(10) + I32(20) + I32(1) + I32(2)));

  std::unique_ptr<TSerPoint> back(Decode<TSerPoint*>(bytes, nullptr));
  ASSERT_TRUE(back && back->Tags && back->Next);
  EXPECT_EQ((*back->Tags)[1], 20);
  // The class name in the stream decides the class created, so the descendant comes back, not the
  // declared base.
  EXPECT_EQ(back->Next->ClassType(), &TSerPoint3::StaticClass());
  EXPECT_EQ(static_cast<TSerPoint3*>(back->Next.get())->Z, 9);
  // Written as absent, the inner Tags comes back null.
  EXPECT_FALSE(back->Next->Tags);
  EXPECT_EQ(Encode(static_cast<TSerPoint*>(nullptr)), B({0}));
  // A null array writes only presence 0, like a null structure.
  EXPECT_EQ(Encode(static_cast<TSerIntArray*>(nullptr)), B({0}));
}

// One serializer writes many values in turn (a message's parameters): what it remembers of the
// classes it wrote (walk plans, class kinds, headers) must not leak from one class into another,
// also when more classes come by than it keeps.
TEST_F(SerializerTest, ASerializerWritingManyClassesInTurnWritesEachAsAFreshOneWould) {
  TSerPoint point;
  point.X = 3;
  point.Label = "pt";
  point.Tags = std::make_unique<TSerIntArray>();
  point.Tags->Add(7);
  TSerPoint3 point3;
  point3.Z = 4;
  point3.Next = std::make_unique<TSerPoint>();
  TSerOrder order;
  TSerOther other;
  TSerIntArray ints;
  ints.Add(-1);
  TSerPointArray points;
  // The null second element writes the single 0 byte of an absent structure.
  points.Add(std::make_unique<TSerPoint3>());
  points.Add(nullptr);
  // Each class encoded alone by a fresh serializer gives the reference bytes for comparison.
  const std::vector<std::string> fresh = {Encode(&point), Encode(&point3), Encode(&order),
                                          Encode(&other), Encode(&ints),   Encode(&points)};

  TMemoryStream m;
  // One serializer for all writes, so whatever it keeps between writes is shared.
  TROStreamSerializer s(&m);
  std::string expected;
  // Six classes, more than the four slots of kept_, in an order that returns to each class after
  // others have taken their slots, and also writes one class twice in a row.
  for (const int at : {0, 4, 1, 5, 2, 3, 5, 0, 3, 1, 4, 2, 1, 1, 2, 0, 5, 4}) {
    {
      switch (at) {
        case 0: {
          TSerPoint* v = &point;
          s.Write("v", TypeInfoOf<TSerPoint*>(), &v);
          break;
        }
        case 1: {
          // Written through a TSerPoint* although the object is a TSerPoint3. The object's class,
          // not the declared type, must decide the walk and the header.
          TSerPoint* v = &point3;
          s.Write("v", TypeInfoOf<TSerPoint*>(), &v);
          break;
        }
        case 2: {
          TSerOrder* v = &order;
          s.Write("v", TypeInfoOf<TSerOrder*>(), &v);
          break;
        }
        case 3: {
          TSerOther* v = &other;
          s.Write("v", TypeInfoOf<TSerOther*>(), &v);
          break;
        }
        case 4: {
          TSerIntArray* v = &ints;
          s.Write("v", TypeInfoOf<TSerIntArray*>(), &v);
          break;
        }
        default: {
          TSerPointArray* v = &points;
          s.Write("v", TypeInfoOf<TSerPointArray*>(), &v);
          break;
        }
      }
      expected += fresh[static_cast<std::size_t>(at)];
    }
  }
  // The combined stream must be exactly the fresh encodings laid end to end.
  EXPECT_EQ(Hex(std::string(m.View())), Hex(expected));
}

template <class T>
void ExpectPlainArrayBytesAsValueByValue(std::initializer_list<T> values) {
  TSerPlainArray<T> array;
  for (T v : values) array.Add(v);
  TSerPlainArray<T>* ref = &array;
  TMemoryStream block, single;
  // The exact class may take the block path for plain numbers.
  TROStreamSerializer(&block).Write("v", TypeInfoOf<TSerPlainArray<T>*>(), &ref);
  // The descendant writes value by value, so both streams must hold the same bytes.
  TSerValueByValue(&single).Write("v", TypeInfoOf<TSerPlainArray<T>*>(), &ref);
  EXPECT_EQ(Hex(std::string(block.View())), Hex(std::string(single.View()))) << typeid(T).name();
  std::unique_ptr<TSerPlainArray<T>> back(Decode<TSerPlainArray<T>*>(std::string(block.View()), nullptr));
  ASSERT_TRUE(back);
  ASSERT_EQ(back->ElementCount(), static_cast<int32_t>(values.size()));
  int32_t i = 0;
  // Reads the block form back element by element to confirm the values themselves, not only equal
  // bytes.
  for (T v : values) EXPECT_EQ((*back)[i++], v) << typeid(T).name();
}

TEST_F(SerializerTest, ArraysOfPlainNumbersWriteTheBytesOfTheirValues) {
  ExpectPlainArrayBytesAsValueByValue<int8_t>({-1, 0, 127, -128});
  ExpectPlainArrayBytesAsValueByValue<uint8_t>({0, 200, 255});
  ExpectPlainArrayBytesAsValueByValue<int16_t>({-2, 0x1234, -32768});
  ExpectPlainArrayBytesAsValueByValue<uint16_t>({0xFFFF, 0x0102});
  ExpectPlainArrayBytesAsValueByValue<int32_t>({-1, 0x01020304, INT32_MIN});
  ExpectPlainArrayBytesAsValueByValue<uint32_t>({0xFFFFFFFFu, 7});
  ExpectPlainArrayBytesAsValueByValue<int64_t>({-1, 0x0102030405060708, INT64_MIN});
  ExpectPlainArrayBytesAsValueByValue<float>({1.5f, -0.0f, 3e38f});
  ExpectPlainArrayBytesAsValueByValue<double>({1.5, -0.0, 1e300});
  // bool elements: the block form must still match the per-value encoding the descendant writes.
  ExpectPlainArrayBytesAsValueByValue<bool>({true, false});
  // An empty array: presence and count 0, with an empty block.
  ExpectPlainArrayBytesAsValueByValue<int32_t>({});

  TSerPlainArray<int32_t> ints;
  ints.Add(0x01020304);
  ints.Add(-2);
  TSerPlainArray<int32_t>* ref = &ints;
  // Presence, count 2, then each Int32 little-endian: 0x01020304 as 04 03 02 01.
  EXPECT_EQ(Hex(Encode(ref)), Hex(B({1}) + I32(2) + B({4, 3, 2, 1}) + I32(-2)));
  TSerPlainArray<double> doubles;
  doubles.Add(2.5);
  TSerPlainArray<double>* dref = &doubles;
  EXPECT_EQ(Hex(Encode(dref)), Hex(B({1}) + I32(1) + F64(2.5)));

  TSerOwnWalkArray own;
  own.Add(1);
  own.Add(2);
  TSerOwnWalkArray* oref = &own;
  // The array's own WriteFields runs: count 2, then elements 2 and 1 in reverse.
  EXPECT_EQ(Hex(Encode(oref)), Hex(B({1}) + I32(2) + I32(2) + I32(1)));
}

// The binary writer fills the room a memory stream has in place and hands the rest to the stream;
// wherever the room runs out (and with none at all), the bytes are those of the value-by-value walk.
TEST_F(SerializerTest, StructuresGiveTheValueByValueBytesWhereverTheStreamRunsOutOfRoom) {
  // This class is not in SetUp's list, so it is registered here before the read at the end of the
  // test.
  AddComplexTypeClass(&TSerMixed::StaticClass());
  TSerMixed v;
  v.S8 = -2;
  v.U8 = 250;
  v.S16 = -300;
  v.U16 = 60000;
  v.S32 = -70000;
  v.U32 = 4000000000u;
  v.S64 = -(int64_t{1} << 40);
  v.Single = 1.5f;
  v.Double = -2.25;
  v.When = 45000.5;
  v.Money = Currency::FromDouble(7.5);
  v.Color = scBlue;
  v.Text = "text";
  v.Plain = "plain";
  v.Wide = u"wide";
  v.Ints = std::make_unique<TSerIntArray>();
  v.Ints->Add(1);
  v.Ints->Add(-1);
  v.NoInts = std::make_unique<TSerIntArray>();  // present and empty
  v.Tagged = std::make_unique<TSerTaggedInts>();
  v.Tagged->Scale = 2;
  v.Tagged->Add(5);
  v.OwnWalk = std::make_unique<TSerOwnWalkArray>();
  v.OwnWalk->Add(1);
  v.OwnWalk->Add(2);  // written backwards by its own WriteFields
  v.Point = std::make_unique<TSerPoint>();
  v.Point->X = 3;
  v.Point->Label = "pt";
  v.Point->Tags = std::make_unique<TSerIntArray>();
  v.Point->Tags->Add(9);
  v.Stamp = std::make_unique<XsDateTime>();
  v.Stamp->DateTime = 40000.25;
  v.Stamp->TimeZoneOffset = -60;
  TSerMixed* ref = &v;

  TMemoryStream generic;
  // The descendant's value-by-value bytes become the expected output for every in-place case
  // below.
  TSerValueByValue(&generic).Write("v", TypeInfoOf<TSerMixed*>(), &ref);
  const std::string expected(generic.View());
  // Count 2 followed by 2 then 1 shows the own-walk array's reverse order reached these bytes.
  ASSERT_NE(expected.find(std::string(I32(2) + I32(2) + I32(1))), std::string::npos)
      << "the array's own WriteFields is honoured";

  // A stream of 8 KiB capacity, filled up to `room` bytes before its end.
  const int64_t block = 8192;
  // room runs from 0 to 8 bytes past the value's size, so the capacity runs out at every byte
  // inside the value, including none at all, and once it does not run out.
  for (int64_t room = 0; room <= static_cast<int64_t>(expected.size()) + 8; ++room) {
    TMemoryStream m;
    // block - room filler bytes at capacity 8192 leave exactly room bytes of in-place capacity
    // after the position.
    m.LoadFromString(std::string(static_cast<std::size_t>(block - room), 'x'));
    m.Reserve(block);
    ASSERT_EQ(m.Capacity(), block);
    m.SetPosition(m.Size());
    TROStreamSerializer s;
    // The stream is set after construction, the way a message sets its body, and not through the
    // constructor.
    s.SetStream(&m);
    s.Write("v", TypeInfoOf<TSerMixed*>(), &ref);
    // Only the part after the filler is compared, so the filler must stay unchanged and the value
    // must follow it directly.
    ASSERT_EQ(Hex(std::string(m.View().substr(static_cast<std::size_t>(block - room)))), Hex(expected))
        << "room " << room;
  }

  // Past the end of the stream nothing goes in place; the gap is zeroed as a plain write does.
  TMemoryStream past;
  past.LoadFromString("ab");
  past.Reserve(1024);
  // Position 4 in a 2-byte stream: the writer has to zero bytes 2 and 3 before the value, as a
  // plain write past the end does.
  past.SetPosition(4);
  TROStreamSerializer s;
  s.SetStream(&past);
  s.Write("v", TypeInfoOf<TSerMixed*>(), &ref);
  EXPECT_EQ(Hex(std::string(past.View())), Hex("ab" + B({0, 0}) + expected));

  std::unique_ptr<TSerMixed> back(Decode<TSerMixed*>(expected, nullptr));
  // Each owned part was written present, so each must come back non-null, the empty NoInts
  // included.
  ASSERT_TRUE(back && back->Ints && back->NoInts && back->Tagged && back->Point && back->Stamp);
  EXPECT_EQ(back->S8, -2);
  EXPECT_EQ(back->U16, 60000);
  EXPECT_EQ(back->U32, 4000000000u);
  EXPECT_EQ(back->S64, v.S64);
  EXPECT_EQ(back->Single, 1.5f);
  EXPECT_EQ(back->When.Value, 45000.5);
  EXPECT_EQ(back->Text, "text");
  EXPECT_EQ(back->Wide, u"wide");
  EXPECT_EQ(back->Ints->ElementCount(), 2);
  EXPECT_EQ(back->NoInts->ElementCount(), 0);
  EXPECT_EQ(back->Tagged->Scale, 2);
  EXPECT_EQ(back->Point->Label, "pt");
  EXPECT_EQ(back->Stamp->TimeZoneOffset, -60);
}

// Strings and plain arrays of every short length (the in-place copies take them in pieces) keep
// their bytes.
TEST_F(SerializerTest, ShortStringsAndArraysOfEveryLengthKeepTheirBytes) {
  // Lengths 0 to 140 cover every remainder of any piece size the in-place string copy may use.
  for (int n = 0; n <= 140; ++n) {
    TSerPoint p;
    // Letters vary with both position and length, so a piece copied from the wrong offset changes
    // the bytes.
    for (int k = 0; k < n; ++k) p.Label += static_cast<char>('a' + (k * 7 + n) % 26);
    p.Tags = std::make_unique<TSerIntArray>();
    // n % 20 gives arrays of 0 to 19 elements, with values that differ in every byte.
    for (int k = 0; k < n % 20; ++k) p.Tags->Add(k * 0x01010101 + n);
    TSerPoint* ref = &p;
    TMemoryStream single;
    TSerValueByValue(&single).Write("v", TypeInfoOf<TSerPoint*>(), &ref);
    ASSERT_EQ(Hex(Encode(ref)), Hex(std::string(single.View()))) << "length " << n;
    // Checks that the label's length and bytes appear whole in the reference bytes.
    ASSERT_NE(std::string(single.View()).find(Str(p.Label)), std::string::npos) << "length " << n;
  }
}

// An encoding of its own for integers: the stream serializer's shortcut for them must not bypass it.
class TSerBigEndianInts : public TROStreamSerializer {
  VOR_CLASS(TSerBigEndianInts, TROStreamSerializer)
  using TROStreamSerializer::TROStreamSerializer;
  // Writes the four bytes big-endian. Being a descendant, this class makes Exact() false, so the
  // shortcut has to route integers through this override.
  void WriteInteger(std::string_view, TOrdType, const void* aRef, int32_t) override {
    uint32_t v;
    std::memcpy(&v, aRef, 4);
    const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    Stream()->WriteBuffer(b, 4);
  }
};

// Integers written once the stream is set (as a message sets its body) take a shortcut into a
// memory stream; wherever the position is, they land as a plain stream write would put them.
TEST_F(SerializerTest, IntegersLandAtTheStreamPositionWhereverItIs) {
  struct Case {
    const char* label;
    std::string content;  // before the write
    int64_t reserve;      // capacity made beforehand
    int64_t position;
    std::string expected;
  };
  const int32_t v = 0x01020304;
  const std::string le = B({4, 3, 2, 1});
  const Case cases[] = {
      {"empty stream, growing", "", 0, 0, le},
      {"at the end, within the capacity", "ab", 64, 2, "ab" + le},
      {"over existing bytes", "abcdefgh", 64, 2, "ab" + le + "gh"},
      {"straddling the end", "abcd", 64, 2, "ab" + le},
      {"past the end: the gap is zeroed", "ab", 64, 4, "ab" + B({0, 0}) + le},
      {"past the end without room", "ab", 0, 5, "ab" + B({0, 0, 0}) + le},
  };
  for (const Case& c : cases) {
    TMemoryStream m;
    m.LoadFromString(c.content);
    if (c.reserve) m.Reserve(c.reserve);
    m.SetPosition(c.position);
    TROStreamSerializer s;
    s.SetStream(&m);
    s.Write("v", TypeInfoOf<int32_t>(), &v);
    EXPECT_EQ(Hex(std::string(m.View())), Hex(c.expected)) << c.label;
    // The position ends just after the four bytes written, whatever case applied.
    EXPECT_EQ(m.Position(), c.position + 4) << c.label;
  }

  TMemoryStream m;
  TSerBigEndianInts own;
  own.SetStream(&m);
  own.Write("v", TypeInfoOf<int32_t>(), &v);
  // 0x01020304 comes out as 01 02 03 04, the override's order, not the little-endian 04 03 02 01.
  EXPECT_EQ(Hex(std::string(m.View())), Hex(B({1, 2, 3, 4})));
}

TEST_F(SerializerTest, AnArraysOwnPropertiesGoBetweenItsCountAndItsElements) {
  TSerTaggedInts ints;
  ints.Scale = 7;
  ints.Unit = "kg";
  ints.Add(1);
  ints.Add(-2);
  TSerTaggedNames names;
  names.Scale = 3;
  names.Add("a");
  TSerTaggedInts* iref = &ints;
  TSerTaggedNames* nref = &names;
  // Properties in name order (Scale, then Unit), as a structure's fields.
  const std::string intsBytes = B({1}) + I32(2) + I32(7) + I32(2) + "kg" + I32(1) + I32(-2);
  // The string elements also follow the properties: count 1, Scale 3, then "a" with its length.
  const std::string namesBytes = B({1}) + I32(1) + I32(3) + I32(1) + "a";
  EXPECT_EQ(Hex(Encode(iref)), Hex(intsBytes));
  EXPECT_EQ(Hex(Encode(nref)), Hex(namesBytes));
  TMemoryStream single;
  TSerValueByValue(&single).Write("v", TypeInfoOf<TSerTaggedInts*>(), &iref);
  // The value-by-value descendant writes the same bytes, so the block path keeps the properties in
  // place.
  EXPECT_EQ(Hex(std::string(single.View())), Hex(intsBytes));

  std::unique_ptr<TSerTaggedInts> back(Decode<TSerTaggedInts*>(intsBytes, nullptr));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Scale, 7);
  EXPECT_EQ(back->Unit, "kg");
  ASSERT_EQ(back->ElementCount(), 2);
  EXPECT_EQ((*back)[1], -2);
  std::unique_ptr<TSerTaggedNames> backNames(Decode<TSerTaggedNames*>(namesBytes, nullptr));
  ASSERT_TRUE(backNames);
  EXPECT_EQ(backNames->Scale, 3);
  ASSERT_EQ(backNames->ElementCount(), 1);
  EXPECT_EQ((*backNames)[0], "a");
}

TEST_F(SerializerTest, ReadingReplacesAHeldStructureButRefillsAHeldArray) {
  TSerPoint held;
  TSerPoint* target = &held;
  TMemoryStream m;
  // The class name is in lower case. X=7 and Y=8 follow an empty label and two absent parts.
  m.LoadFromString(B({1}) + Str("tserpoint") + Str("") + B({0}) + B({0}) + I32(7) + I32(8));
  TROStreamSerializer s(&m);
  s.Read("v", TypeInfoOf<TSerPoint*>(), &target);
  // The held object is not filled in. The pointer is replaced with a newly allocated one, which
  // the test then owns through fresh.
  ASSERT_NE(target, &held);  // a new instance; the class name matched without case
  std::unique_ptr<TSerPoint> fresh(target);
  EXPECT_EQ(fresh->X, 7);
  // The original object is left as it was.
  EXPECT_EQ(held.X, 0);

  TSerIntArray array;
  array.Add(1);
  TSerIntArray* arrayTarget = &array;
  // Presence 1, count 3, then 4, 5 and 6. The stream is reloaded and set again on the same
  // serializer.
  m.LoadFromString(B({1}) + I32(3) + I32(4) + I32(5) + I32(6));
  s.SetStream(&m);
  s.Read("v", TypeInfoOf<TSerIntArray*>(), &arrayTarget);
  // An array already held is reused and refilled: the pointer stays the same and one element
  // becomes three.
  EXPECT_EQ(arrayTarget, &array);
  ASSERT_EQ(array.ElementCount(), 3);
  EXPECT_EQ(array[2], 6);
}

TEST_F(SerializerTest, ArraysOfStructuresAndTheirCountCheck) {
  TSerPointArray points;
  points.Add(std::make_unique<TSerPoint>())->X = 1;
  points.Add(nullptr);
  const std::string bytes = Encode(&points);
  EXPECT_EQ(Hex(bytes),
            Hex(B({1}) + I32(2) + B({1}) + Str("TSerPoint") + Str("") + B({0, 0}) + I32(1) + I32(0) + B({0})));
  std::unique_ptr<TSerPointArray> back(Decode<TSerPointArray*>(bytes, nullptr));
  ASSERT_EQ(back->ElementCount(), 2);
  EXPECT_EQ((*back)[0]->X, 1);
  EXPECT_EQ((*back)[1], nullptr);

  // A count the remaining bytes cannot hold fails before the array is resized.
  TSerIntArray held;
  held.Add(1);
  TSerIntArray* target = &held;
  ExpectRaise<EROException>(
      [&] {
        TMemoryStream m;
        // A count of 0x10000000 = 268435456 Int32 elements cannot fit in the four bytes that
        // follow.
        m.LoadFromString(B({1}) + I32(0x10000000) + I32(1));
        TROStreamSerializer s(&m);
        s.Read("v", TypeInfoOf<TSerIntArray*>(), &target);
      },
      "Stream read error: Invalid array length \"268435456\"");
  // Refused before the resize: the held array keeps its one element.
  EXPECT_EQ(held.ElementCount(), 1);
  ExpectRaise<EROException>([] { Decode<TSerIntArray*>(B({1}) + I32(-1), nullptr); },
                            "Stream read error: Invalid array length \"-1\"");
  ExpectRaise<EROException>(
      [] {
        // Five structure elements need at least five bytes, one presence byte each, and only four
        // remain.
        Decode<TSerPointArray*>(B({1}) + I32(5) + B({0, 0, 0, 0}), nullptr);
      },
      "Stream read error: Invalid array length \"5\"");
}

TEST_F(SerializerTest, StructureClassErrors) {
  // A name no registered class has.
  ExpectRaise<EROException>([] { Decode<TSerPoint*>(B({1}) + Str("TNope"), nullptr); },
                            "Unknown class \"TNope\" found in stream.");
  ExpectRaise<EROException>(
      [] { Decode<TSerPoint*>(B({1}) + Str("TSerOther"), nullptr); },
      "Unexpected class found in stream; class \"TSerOther\" does not descend from \"TSerPoint\".");
  // A class name of 257 bytes is refused as a string length, although all its bytes are present.
  ExpectRaise<EROException>([] { Decode<TSerPoint*>(B({1}) + Str(std::string(257, 'x')), nullptr); },
                            "Stream read error: Invalid string length \"257\"");
}

TEST_F(SerializerTest, UnsupportedTypesNameTheirKind) {
  TSerRecord record;
  ExpectRaise<EROUnknownType>([&] { Encode(record); }, "Type \"tkRecord\" not supported");
  // A record is refused for reading too, with EROException rather than EROUnknownType.
  ExpectRaise<EROException>([] { Decode<TSerRecord>(I32(0)); }, "Type \"tkRecord\" not supported");
  TMemoryStream plainStream;
  // A plain TStream is not a binary or a complex type, so it is refused as a class kind in both
  // directions.
  ExpectRaise<EROUnknownType>([&] { Encode(static_cast<TStream*>(&plainStream)); }, "Type \"tkClass\" not supported");
  ExpectRaise<EROUnknownType>([] { Decode<TStream*>(B({0}), nullptr); }, "Type \"tkClass\" not supported");
  // The field walk: EROException when writing, EROUnknownType when reading.
  TSerBadField bad;
  ExpectRaise<EROException>([&] { Encode(&bad); }, "Type \"tkChar\" not supported");
  // Reading reaches the char field after a valid header and refuses it with EROUnknownType.
  ExpectRaise<EROUnknownType>([] { Decode<TSerBadField*>(B({1}) + Str("TSerBadField") + B({'x'}), nullptr); },
                              "Type \"tkChar\" not supported");
}

TEST_F(SerializerTest, EveryTruncationOfAValueRaisesAndNothingLeaks) {
  TSerPoint p;
  p.X = 3;
  p.Label = "label";
  p.Tags = std::make_unique<TSerIntArray>();
  p.Tags->Add(1);
  p.Next = std::make_unique<TSerPoint>();
  p.Next->Label = "inner";
  const std::string bytes = Encode(&p);
  // Every strict prefix of a valid encoding, from zero bytes up to one byte short.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    TSerPoint* target = nullptr;
    TMemoryStream m;
    m.LoadFromString(bytes.substr(0, n));
    TROStreamSerializer s(&m);
    // Each cut point must raise from somewhere, whether a short read, a length check or a count
    // check.
    EXPECT_THROW(s.Read("v", TypeInfoOf<TSerPoint*>(), &target), Exception) << "prefix of " << n << " bytes";
    // A failed read leaves the target null, so no half-built structure is handed back.
    EXPECT_EQ(target, nullptr);
  }
}

TEST_F(SerializerTest, DeeplyNestedStructuresFailInsteadOfExhaustingTheStack) {
  std::string bytes;
  // Each level is presence, class name, Label "", and then the next level starts as its Next
  // field. 1000 levels exceed the 256-level limit.
  for (int i = 0; i < 1000; ++i) bytes += B({1}) + Str("TSerPoint") + Str("");
  ExpectRaise<EROException>([&] { Decode<TSerPoint*>(bytes, nullptr); }, "Values are nested deeper than 256 levels");
}

TEST_F(SerializerTest, ASerializerWithoutStreamRaises) {
  TROStreamSerializer s;
  int32_t v = 1;
  // Without a stream, even an integer write raises, rather than writing nowhere.
  ExpectRaise<EROException>([&] { s.Write("v", TypeInfoOf<int32_t>(), &v); }, "The serializer has no stream");
}

}  // namespace
