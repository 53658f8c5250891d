// The value kinds of the typed writers and readers: the one list from which the message interface
// (IROMessage), the serializer base (TROSerializer), the binary serializer (TROStreamSerializer)
// and the message (TROMessage) declare their WriteXxx/ReadXxx operations, and from which the
// message's forwarding to its serializer is written (message.cpp).
//
// An entry is
//   X(Name, (writer parameters), (writer arguments), (reader parameters), (reader arguments))
// and stands for "void WriteName(writer parameters)" and "void ReadName(reader parameters)"; the
// argument lists name the parameters once more, in order, for the forwarding. An entry written
// with S instead of X is a kind only the serializers have, not the message interface.
//
// The order is slot order: each face declares all its writers, then all its readers, in the order
// of the kinds below, and the interfaces are called through their slots (also by code built
// against these headers on the other side of the Windows DLL boundary). Both faces order the kinds
// alike but for the binary kind: the message interface declares it after the object kinds, the
// serializers before them (VOR_MESSAGE_VALUE_KINDS, VOR_SERIALIZER_VALUE_KINDS).
//
// Adding a kind: append its entry to VOR_VALUE_KINDS_OBJECT, the group declared last, whatever
// the kind (existing entries never move); the declarations and the message's forwarding follow.
// What then has to be written by hand: the writer and the reader of TROStreamSerializer
// (stream_serializer.cpp: the encoding, and on reading the checks its contract asks for), their
// tests (stream_serializer_test.cpp) and, if type descriptors are to reach the kind, its branch of
// TROSerializer::Write/Read (serializer.cpp). A new kind moves the operations declared after it
// to later slots: code built against the old headers has to be built again.
#pragma once

// clang-format off

// The kinds with plain values: numbers, texts, date-times, variants, XML nodes, GUIDs, decimals.
// The UnicodeString writer and reader encode as the WideString ones; the descriptor dispatch does
// not use them.
#define VOR_VALUE_KINDS_PLAIN(X, S)                                                                        \
  X(Integer,                                                                                               \
    (std::string_view aName, TOrdType anOrdType, const void* aRef, int32_t anArrayElementId),              \
    (aName, anOrdType, aRef, anArrayElementId),                                                            \
    (std::string_view aName, TOrdType anOrdType, void* aRef, int32_t anArrayElementId),                    \
    (aName, anOrdType, aRef, anArrayElementId))                                                            \
  X(Int64,                                                                                                 \
    (std::string_view aName, const void* aRef, int32_t anArrayElementId),                                  \
    (aName, aRef, anArrayElementId),                                                                       \
    (std::string_view aName, void* aRef, int32_t anArrayElementId),                                        \
    (aName, aRef, anArrayElementId))                                                                       \
  X(Enumerated,                                                                                            \
    (std::string_view aName, const TTypeInfo* anEnumTypeInfo, const void* aRef, int32_t anArrayElementId), \
    (aName, anEnumTypeInfo, aRef, anArrayElementId),                                                       \
    (std::string_view aName, const TTypeInfo* anEnumTypeInfo, void* aRef, int32_t anArrayElementId),       \
    (aName, anEnumTypeInfo, aRef, anArrayElementId))                                                       \
  X(UTF8String,                                                                                            \
    (std::string_view aName, const std::string& aRef, int32_t anArrayElementId),                           \
    (aName, aRef, anArrayElementId),                                                                       \
    (std::string_view aName, std::string& aRef, int32_t anArrayElementId, int32_t aMaxLength),             \
    (aName, aRef, anArrayElementId, aMaxLength))                                                           \
  X(AnsiString,                                                                                            \
    (std::string_view aName, const std::string& aRef, int32_t anArrayElementId),                           \
    (aName, aRef, anArrayElementId),                                                                       \
    (std::string_view aName, std::string& aRef, int32_t anArrayElementId, int32_t aMaxLength),             \
    (aName, aRef, anArrayElementId, aMaxLength))                                                           \
  X(WideString,                                                                                            \
    (std::string_view aName, const WideString& aRef, int32_t anArrayElementId),                            \
    (aName, aRef, anArrayElementId),                                                                       \
    (std::string_view aName, WideString& aRef, int32_t anArrayElementId, int32_t aMaxLength),              \
    (aName, aRef, anArrayElementId, aMaxLength))                                                           \
  S(UnicodeString,                                                                                         \
    (std::string_view aName, const WideString& aRef, int32_t anArrayElementId),                            \
    (aName, aRef, anArrayElementId),                                                                       \
    (std::string_view aName, WideString& aRef, int32_t anArrayElementId, int32_t aMaxLength),              \
    (aName, aRef, anArrayElementId, aMaxLength))                                                           \
  X(DateTime,                                                                                              \
    (std::string_view aName, const TDateTime& aRef, int32_t anArrayElementId),                             \
    (aName, aRef, anArrayElementId),                                                                       \
    (std::string_view aName, TDateTime& aRef, int32_t anArrayElementId),                                   \
    (aName, aRef, anArrayElementId))                                                                       \
  X(Double,                                                                                                \
    (std::string_view aName, TFloatType aFloatType, const void* aRef, int32_t anArrayElementId),           \
    (aName, aFloatType, aRef, anArrayElementId),                                                           \
    (std::string_view aName, TFloatType aFloatType, void* aRef, int32_t anArrayElementId),                 \
    (aName, aFloatType, aRef, anArrayElementId))                                                           \
  X(Variant,                                                                                               \
    (std::string_view aName, const Variant& aRef, int32_t anArrayElementId),                               \
    (aName, aRef, anArrayElementId),                                                                       \
    (std::string_view aName, Variant& aRef, int32_t anArrayElementId),                                     \
    (aName, aRef, anArrayElementId))                                                                       \
  X(Xml,                                                                                                   \
    (std::string_view aName, const ComPtr<IXMLNode>& aRef, int32_t anArrayElementId),                      \
    (aName, aRef, anArrayElementId),                                                                       \
    (std::string_view aName, ComPtr<IXMLNode>& aRef, int32_t anArrayElementId),                            \
    (aName, aRef, anArrayElementId))                                                                       \
  X(Guid,                                                                                                  \
    (std::string_view aName, const std::string& aRef, int32_t anArrayElementId),                           \
    (aName, aRef, anArrayElementId),                                                                       \
    (std::string_view aName, std::string& aRef, int32_t anArrayElementId),                                 \
    (aName, aRef, anArrayElementId))                                                                       \
  X(Decimal,                                                                                               \
    (std::string_view aName, const Variant& aRef, int32_t anArrayElementId),                               \
    (aName, aRef, anArrayElementId),                                                                       \
    (std::string_view aName, Variant& aRef, int32_t anArrayElementId),                                     \
    (aName, aRef, anArrayElementId))

// The binary kind: a stream written, a new TROBinaryMemoryStream read back.
#define VOR_VALUE_KINDS_BINARY(X, S)                                                                       \
  X(Binary,                                                                                                \
    (std::string_view aName, TStream* aRef, int32_t anArrayElementId),                                     \
    (aName, aRef, anArrayElementId),                                                                       \
    (std::string_view aName, TROBinaryMemoryStream*& aRef, int32_t anArrayElementId),                      \
    (aName, aRef, anArrayElementId))

// The object kinds, then any kind added later. ReadException fills the published properties of
// aRef; with none, an instance of aClass is created first.
#define VOR_VALUE_KINDS_OBJECT(X, S)                                                                       \
  X(Struct,                                                                                                \
    (std::string_view aName, TObject* aRef, const TClass* aClass, int32_t anArrayElementId),               \
    (aName, aRef, aClass, anArrayElementId),                                                               \
    (std::string_view aName, TObject*& aRef, const TClass* aClass, int32_t anArrayElementId),              \
    (aName, aRef, aClass, anArrayElementId))                                                               \
  X(Array,                                                                                                 \
    (std::string_view aName, TObject* aRef, const TClass* aClass, int32_t anArrayElementId),               \
    (aName, aRef, aClass, anArrayElementId),                                                               \
    (std::string_view aName, TObject*& aRef, const TClass* aClass, int32_t anArrayElementId),              \
    (aName, aRef, aClass, anArrayElementId))                                                               \
  S(Exception,                                                                                             \
    (std::string_view aName, Exception* aRef, int32_t anArrayElementId),                                   \
    (aName, aRef, anArrayElementId),                                                                       \
    (std::string_view aName, Exception*& aRef, const TClass* aClass, int32_t anArrayElementId),            \
    (aName, aRef, aClass, anArrayElementId))

// clang-format on

// The kinds in the slot order of each face, F applied to each entry.
#define VOR_VALUE_KIND_SKIP(...)
#define VOR_MESSAGE_VALUE_KINDS(F)               \
  VOR_VALUE_KINDS_PLAIN(F, VOR_VALUE_KIND_SKIP)  \
  VOR_VALUE_KINDS_OBJECT(F, VOR_VALUE_KIND_SKIP) \
  VOR_VALUE_KINDS_BINARY(F, VOR_VALUE_KIND_SKIP)
#define VOR_SERIALIZER_VALUE_KINDS(F) \
  VOR_VALUE_KINDS_PLAIN(F, F)         \
  VOR_VALUE_KINDS_BINARY(F, F)        \
  VOR_VALUE_KINDS_OBJECT(F, F)

// The declarations a face makes of an entry (as F).
#define VOR_VALUE_KIND_PURE_WRITER(Name, WriteParams, WriteArgs, ReadParams, ReadArgs) \
  virtual void Write##Name WriteParams = 0;
#define VOR_VALUE_KIND_PURE_READER(Name, WriteParams, WriteArgs, ReadParams, ReadArgs) \
  virtual void Read##Name ReadParams = 0;
#define VOR_VALUE_KIND_OVERRIDE_WRITER(Name, WriteParams, WriteArgs, ReadParams, ReadArgs) \
  void Write##Name WriteParams override;
#define VOR_VALUE_KIND_OVERRIDE_READER(Name, WriteParams, WriteArgs, ReadParams, ReadArgs) \
  void Read##Name ReadParams override;
