/*
 * Writes and reads the binary remoting message: a 28-byte TBinHeader followed by a body stream
 * that the serializer writes into or reads from. Writing goes through Initialize, which puts the
 * interface and message names into a fresh memory body, then the parameter writes, then
 * WriteToStream, which emits header and body and zlib-compresses the body when UseCompression is
 * set and it holds at least MinSizeForCompression bytes. Reading goes through Parse, which checks
 * the signature, takes the compressed flag and ClientID from the header, sets up the body
 * (inflated, copied or borrowed), then reads the names or builds the server's exception. body_
 * changes only through SetBody, which repoints the serializer first.
 */
#include "vor/remoting/bin_message.h"

#include <algorithm>
#include <cstring>

#include "vor/core/byte_order.h"
#include "vor/core/strings.h"
#include "vor/core/zlib_stream.h"
#include "vor/remoting/binary_stream.h"
#include "vor/remoting/ro_exceptions.h"
#include "vor/remoting/stream_serializer.h"

namespace vor {

namespace {

constexpr char kSignature[5] = {'R', 'O', '1', '0', '7'};
// Recognised only to accept the buffer in LooksLikeMessage and to give a clearer error in Parse;
// it is never written.
constexpr char kEncryptedSignature[5] = {'r', 'o', 'r', 'o', 'c'};
constexpr int kDumpLimit = 500;
// Caps handed to the string readers, so a length read from the stream cannot make them build text
// beyond these sizes.
constexpr int32_t kMaxNameLength = 256;
constexpr int32_t kMaxExceptionTextLength = 65536;

void SetWebTransportDefaults(IROTransport* aTransport) {
  // Only a transport that supports IROWebTransport gets the binary content type and user agent; a
  // null transport or any other is left as it is.
  if (ComPtr<IROWebTransport> web; aTransport && Supports(aTransport, web)) {
    web->SetContentType(kBinaryContentType);
    web->SetUserAgent(kDefaultUserAgent);
  }
}

}  // namespace

// ---- TBinHeader ----

TBinHeader::TBinHeader() {
  // bytes_ is value-initialised, so only the signature is set: not compressed, message type 0,
  // every other byte 0.
  std::memcpy(bytes_.data(), kSignature, 5);
}

bool TBinHeader::HasSignature() const {
  return std::memcmp(bytes_.data(), kSignature, 5) == 0;
}

void TBinHeader::SetCompressed(bool aValue) {
  // Only bit 0 of the flags byte changes; the other bits are kept.
  bytes_[5] = static_cast<uint8_t>(aValue ? (bytes_[5] | 1) : (bytes_[5] & ~1));
}

void TBinHeader::SetClientID(const TGUID& aValue) {
  const auto b = aValue.ToBytes();
  // The GUID's bytes fill offsets 12 to 27, the last 16 of the 28.
  std::copy(b.begin(), b.end(), bytes_.begin() + 12);
}

// ---- TROBinMessage ----

TROBinMessage::TROBinMessage(TComponent* aOwner) : TROMessage(aOwner) {
  SetDefaults();
}

TROBinMessage::~TROBinMessage() {
  // Released through SetBody so the serializer lets go of the body before an owned body is freed.
  SetBody({});
}

void TROBinMessage::SetDefaults() {
  TROMessage::SetDefaults();
  UseCompression = true;
  CompressionBufferSize = 262144;
  MinSizeForCompression = 4096;
  MaxDecompressedSize = kDefaultMaxDecompressedSize;
}

std::unique_ptr<TROSerializer> TROBinMessage::CreateSerializer() {
  return std::make_unique<TROStreamSerializer>(nullptr);
}

void TROBinMessage::SetBody(TOwnedOrBorrowed<TStream> aBody) {
  // The serializer lets go of the old body before it goes.
  if (auto* s = Serializer().As<TROStreamSerializer>()) s->SetStream(aBody.Get());
  body_ = std::move(aBody);
}

void TROBinMessage::NewBody() {
  SetBody(TOwnedOrBorrowed<TStream>(std::make_unique<TMemoryStream>()));
}

void TROBinMessage::ReleaseBody() {
  SetBody({});
}

bool TROBinMessage::LooksLikeMessage(const void* aBuffer, int64_t aLength) {
  // Needs at least 5 bytes; either signature counts, so an enciphered message is still taken as
  // this format.
  if (!aBuffer || aLength < 5) return false;
  return std::memcmp(aBuffer, kSignature, 5) == 0 || std::memcmp(aBuffer, kEncryptedSignature, 5) == 0;
}

void TROBinMessage::Initialize(IROTransport* aTransport, const std::string& anInterfaceName,
                               const std::string& aMessageName, TROMessageKind aKind) {
  TROMessage::Initialize(aTransport, anInterfaceName, aMessageName, aKind);
  SetWebTransportDefaults(aTransport);
  // A fresh owned memory body; the names go in first and in this order, because Parse reads them
  // back the same way.
  NewBody();
  // Remembered so WriteToStream and WriteToStreamReleasingBody choose the event or the message
  // type.
  kind_ = aKind;
  TROSerializer& s = Serializer();
  s.WriteUTF8String("InterfaceName", AnsiToUtf8(anInterfaceName), -1);
  s.WriteUTF8String("MessageName", AnsiToUtf8(aMessageName), -1);
}

void TROBinMessage::PrepareRead(IROTransport* aTransport) {
  TROMessage::PrepareRead(aTransport);
  SetWebTransportDefaults(aTransport);
}

bool TROBinMessage::CompressesBody() const {
  // No body counts as size 0, never compressed. With the default 4096, a 4096-byte body is
  // compressed and a 4095-byte one is not.
  return UseCompression && (body_ ? body_->Size() : 0) >= MinSizeForCompression;
}

TBinHeader TROBinMessage::MakeHeader(uint8_t aMessageType) const {
  TBinHeader header;
  header.SetCompressed(CompressesBody());
  header.SetMessageType(aMessageType);
  header.SetClientID(ClientID);
  return header;
}

void TROBinMessage::WriteHeaderAndBody(TStream& aDest, uint8_t aMessageType) {
  const int64_t size = body_ ? body_->Size() : 0;
  // The same rule MakeHeader applies, so the header's compressed flag always matches the bytes
  // that follow.
  const bool compress = CompressesBody();
  aDest.WriteBuffer(MakeHeader(aMessageType).Bytes().data(), TBinHeader::kSize);
  if (!body_) return;
  // Rewound so the whole body is written wherever the serializer left its position.
  body_->SetPosition(0);
  if (compress) {
    // Room for as much as the body at once: a compressed body is seldom larger, and the output
    // then never moves (a block that moves is briefly there twice). Only an aid: without the room
    // the output grows as it comes.
    if (auto* dest = aDest.As<TMemoryStream>()) {
      try {
        // A failed reservation is ignored: the output still grows as compression writes it.
        dest->Reserve(dest->Position() + size);
      } catch (const EOutOfMemory&) {
      }
    }
    ZCompressStream(*body_, aDest, kZDefaultCompression, kCompressionChunk);
    // OnCompress gets the body size and the destination's whole size, which includes the 28 header
    // bytes and anything the stream held before; the time argument is always 0.
    if (OnCompress) OnCompress(static_cast<int32_t>(size), static_cast<int32_t>(aDest.Size()), 0);
  } else if (size > 0) {
    // An uncompressed body is copied whole; an empty one adds nothing after the header.
    aDest.CopyFrom(*body_, size);
  }
}

void TROBinMessage::WriteToStream(TStream& aStream) {
  WriteHeaderAndBody(aStream, kind_ == mkEvent ? TBinHeader::kTypeEvent : TBinHeader::kTypeMessage);
  TROMessage::WriteToStream(aStream);
}

void TROBinMessage::WriteToStreamReleasingBody(TStream& aStream) {
  auto* dest = aStream.As<TMemoryStream>();
  auto* body = body_.Owned() ? body_->As<TMemoryStream>() : nullptr;
  // The in-place path needs an empty memory destination, an owned memory body and no compression;
  // in every other case it falls back to a plain write followed by release.
  if (!dest || dest->Size() != 0 || !body || CompressesBody()) {
    WriteToStream(aStream);
    ReleaseBody();
    return;
  }
  // The header goes in front of the body's bytes in the body's own block, which then becomes
  // aStream's: the bytes are the same as WriteToStream's, without a second block of their size.
  const TBinHeader header = MakeHeader(kind_ == mkEvent ? TBinHeader::kTypeEvent : TBinHeader::kTypeMessage);
  const int64_t size = body->Size();
  body->Reserve(size + TBinHeader::kSize);
  body->SetSize(size + TBinHeader::kSize);
  // memmove because source and target overlap. Example: a 100-byte body grows to 128 bytes, its
  // bytes move to 28..127, and the header fills 0..27.
  if (size > 0) std::memmove(body->Memory() + TBinHeader::kSize, body->Memory(), static_cast<std::size_t>(size));
  std::memcpy(body->Memory(), header.Bytes().data(), TBinHeader::kSize);
  // The destination takes the body's block; the now empty body is then released.
  dest->TakeOver(*body);
  ReleaseBody();
  TROMessage::WriteToStream(aStream);
}

void TROBinMessage::WriteException(TStream& aStream, const Exception& E) {
  TROMessage::WriteException(aStream, E);
  // An exception reply gets its own fresh body with no interface or message names, only the class
  // name, the text and, for EROException descendants, the published properties.
  NewBody();
  TROSerializer& s = Serializer();
  s.WriteUTF8String("ClassName", AnsiToUtf8(E.ClassName()), -1);
  s.WriteAnsiString("Message", E.Message(), -1);
  if (E.Is<EROException>()) {
    // A separate stream serializer over the same body writes the exception's properties, which
    // CreateException reads back with the message's own serializer.
    TROStreamSerializer fields(body_.Get());
    TObject* object = const_cast<Exception*>(&E);
    fields.Write("ROException", E.ClassType()->TypeInfo(), &object);
  }
  WriteHeaderAndBody(aStream, TBinHeader::kTypeException);
}

void TROBinMessage::ReadFromStream(TStream& aStream) {
  TROMessage::ReadFromStream(aStream);
  // Copy: the caller keeps its stream, and an uncompressed body is read from a copy.
  Parse(aStream, TSourceUse::Copy);
}

void TROBinMessage::ReadFromStream(TStream* aStream, bool& FreeStream) {
  // Stays true if Parse throws, so the caller frees its own stream.
  FreeStream = true;
  TROMessage::ReadFromStream(*aStream);
  try {
    Parse(*aStream, TSourceUse::InPlace);
  } catch (...) {
    // The stream goes back to the caller, whatever the parse had done with it.
    if (body_.Get() == aStream) SetBody({});
    throw;
  }
  // Taken over: kept as the body when it was read in place, done with when it was inflated.
  FreeStream = false;
  // Success: taken now owns aStream; if Parse borrowed it as the body it becomes the owned body,
  // otherwise (the body was inflated) it is freed when taken leaves scope.
  std::unique_ptr<TStream> taken(aStream);
  if (body_.Get() == aStream) SetBody(TOwnedOrBorrowed<TStream>(std::move(taken)));
}

void TROBinMessage::ReadParameter(std::string_view aName, const TTypeInfo* aTypeInfo, void* DataRef,
                                  TParamAttributes Attributes) {
  // Only a binary can be taken over; every other value goes straight on (a tail call: values are
  // read at a rate where one more frame shows).
  if (aTypeInfo->Kind == tkClass && TakeTrailingBinary(aTypeInfo, DataRef)) [[unlikely]] {
    if (OnReadMessageParameter) OnReadMessageParameter(this, aName, aTypeInfo, DataRef, Attributes);
    return;
  }
  TROMessage::ReadParameter(aName, aTypeInfo, DataRef, Attributes);
}

bool TROBinMessage::TakeTrailingBinary(const TTypeInfo* aTypeInfo, void* DataRef) {
  // Only TROBinaryMemoryStream values, and only from an owned memory body, because a borrowed
  // block cannot be given away.
  if (aTypeInfo->Kind != tkClass || aTypeInfo->ClassType != &TROBinaryMemoryStream::StaticClass()) return false;
  auto* body = body_.Owned() ? body_->As<TMemoryStream>() : nullptr;
  if (!body) return false;
  // The value as the binary encoding lays it out: a presence byte, an Int32 length, the bytes.
  constexpr int64_t kPrefix = 5;
  const int64_t position = body->Position();
  const int64_t remaining = body->Size() - position;
  // Checked before reading the length, so at least the prefix and 65536 bytes are present.
  if (remaining < kPrefix + kTakeBinaryFrom) return false;
  const uint8_t* at = body->Memory() + position;
  const auto count = static_cast<int32_t>(LoadLE32(at + 1));
  // The presence byte must be non-zero and the count must fill the rest exactly. Example: size
  // 100045, position 40, remaining 100005, so the count must be 100000.
  if (at[0] == 0 || count < kTakeBinaryFrom || count != remaining - kPrefix) return false;
  auto binary = std::make_unique<TROBinaryMemoryStream>();
  // The binary takes the body's block from offset position + 5, skipping the presence byte and
  // length.
  binary->TakeOver(*body, position + kPrefix);
  // SetObject passes the new stream to the value, so release() leaves the unique_ptr owning
  // nothing.
  aTypeInfo->Ops.SetObject(DataRef, binary.release());
  return true;
}

void TROBinMessage::InvalidStream(TStream& aSource, const char* aText) {
  // The dump always starts at offset 0, header included, wherever reading had stopped.
  aSource.SetPosition(0);
  const auto size = static_cast<std::size_t>(std::min<int64_t>(aSource.Size(), kDumpLimit));
  std::string dump(size, '\0');
  const int64_t got = aSource.Read(dump.data(), static_cast<int64_t>(size));
  // A short or failed read trims the dump to the bytes actually read.
  dump.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  for (char& c : dump) {
    const auto b = static_cast<uint8_t>(c);
    // Carriage returns and bytes 32..127 are kept; every other byte becomes '.'.
    if (b != 13 && (b < 32 || b > 127)) c = '.';
  }
  throw EROInvalidStream(std::string(aText) + "\r\r" + dump);
}

void TROBinMessage::Parse(TStream& aSource, TSourceUse aUse) {
  // Any previous body is freed before the new header is read.
  SetBody({});
  uint8_t raw[TBinHeader::kSize];
  aSource.ReadBuffer(raw, TBinHeader::kSize);
  const TBinHeader header(raw);
  if (!header.HasSignature()) {
    if (std::memcmp(raw, kEncryptedSignature, 5) == 0) {
      // InvalidStream never returns, so the generic error below is reached only for other
      // signatures.
      InvalidStream(aSource,
                    "Invalid binary header. It seems that encryption is active on the other side of the "
                    "communication, but not locally?");
    }
    InvalidStream(aSource, "Invalid binary header. Either incompatible or not a binary message.");
  }
  lastCompressed_ = header.Compressed();
  ClientID = header.ClientID();

  if (lastCompressed_) {
    auto inflated = std::make_unique<TMemoryStream>();
    // Room for a typical ratio at once (pages not written to cost nothing), so the body is not
    // copied as it grows; within the limit.
    const int64_t packed = aSource.Size() - aSource.Position();
    // Example: 10,000 packed bytes give 80,000; 1,000 give max(8,000, 32768) = 32768; both are
    // capped at MaxDecompressedSize.
    const int64_t room = std::min<int64_t>(std::max<int64_t>(packed * 8, kCompressionChunk), MaxDecompressedSize);
    if (room > 0) inflated->Reserve(room);
    // A negative result means inflating would exceed MaxDecompressedSize.
    if (ZInflateInto(aSource, *inflated, MaxDecompressedSize, kCompressionChunk) < 0) {
      throw EROMessageTooLarge::CreateFmt("The message body inflates to more than %d bytes", MaxDecompressedSize);
    }
    if (OnDecompress) {
      // The second size is the whole source, header included, not only the packed body.
      OnDecompress(static_cast<int32_t>(inflated->Size()), static_cast<int32_t>(aSource.Size()), 0);
    }
    inflated->SetPosition(0);
    SetBody(TOwnedOrBorrowed<TStream>(std::move(inflated)));
  } else if (aUse == TSourceUse::Copy) {
    const int64_t afterHeader = aSource.Position();
    auto copy = std::make_unique<TMemoryStream>();
    copy->CopyFrom(aSource, 0);
    // The copy holds the source from its start, header included, so reading resumes just after the
    // header bytes.
    copy->SetPosition(afterHeader);
    SetBody(TOwnedOrBorrowed<TStream>(std::move(copy)));
  } else {
    // Borrowed: the caller must keep aSource alive while the body is in use.
    SetBody(TOwnedOrBorrowed<TStream>::Borrow(&aSource));
  }

  switch (header.MessageType()) {
    case TBinHeader::kTypeMessage:
    case TBinHeader::kTypeEvent: {
      // Valid because CreateSerializer always makes a TROStreamSerializer.
      auto& s = static_cast<TROStreamSerializer&>(Serializer());
      std::string name;
      for (int i = 0; i < 2; ++i) {
        // Each name needs at least its Int32 length left, so a short body raises before the string
        // read.
        if (s.Remaining() < 4) throw EROException("Unexpected end of stream.");
        s.ReadUTF8String(i == 0 ? "InterfaceName" : "MessageName", name, -1, kMaxNameLength);
        if (i == 0) {
          SetInterfaceName(Utf8ToAnsi(name));
        } else {
          SetMessageName(Utf8ToAnsi(name));
        }
      }
      break;
    }
    case TBinHeader::kTypeException:
      // Processing the exception reply reads the class name, the text and the properties through
      // CreateException.
      ProcessServerException();
      break;
    // Any other type leaves the body just after the header, with no names read.
    default:
      break;
  }
}

std::unique_ptr<Exception> TROBinMessage::CreateException() {
  TROSerializer& s = Serializer();
  std::string className;
  std::string text;
  s.ReadUTF8String("ClassName", className, -1, kMaxNameLength);
  s.ReadAnsiString("Message", text, -1, kMaxExceptionTextLength);
  std::unique_ptr<Exception> e = CreateServerException(Utf8ToAnsi(className), text);
  // Properties are read only for EROException descendants, mirroring what WriteException wrote.
  if (e->Is<EROException>()) {
    TObject* object = e.get();
    s.Read("ROException", e->ClassType()->TypeInfo(), &object);
  }
  return e;
}

void TROBinMessage::Assign(const TPersistent* Source) {
  TROMessage::Assign(Source);
  // Only a TROBinMessage source copies these settings and handlers; any other source gets only the
  // base Assign.
  if (const auto* src = Source ? Source->As<TROBinMessage>() : nullptr) {
    UseCompression = src->UseCompression;
    MinSizeForCompression = src->MinSizeForCompression;
    CompressionBufferSize = src->CompressionBufferSize;
    MaxDecompressedSize = src->MaxDecompressedSize;
    OnCompress = src->OnCompress;
    OnDecompress = src->OnDecompress;
  }
}

}  // namespace vor
