// TROBinMessage: the binary message format.
//
// A message is a 28-byte header followed by a body:
//   offset 0  "RO107"            signature
//          5  flags              bit 0: the body is zlib-compressed
//          6  message type       0 request or response, 1 exception, 2 event
//          7  5 bytes 0          reserved
//         12  16 bytes           the sender's ClientID (GUID memory form)
// The body of a request, response or event holds the interface and operation names (Int32
// length + UTF-8 each) and then the parameter values in call order (stream_serializer.h). An
// exception reply's body holds the class name (UTF-8), the text (system-code-page bytes) and,
// for EROException descendants, the exception's published properties. A body of at least
// MinSizeForCompression bytes is sent as one zlib stream (default level) when UseCompression is
// set; the header is never compressed.
//
// Reading (the bytes are untrusted):
// - A header is accepted on its signature alone. "roroc" (the start of an enciphered payload)
//   and any other signature raise EROInvalidStream with the text, two carriage returns and a
//   dump of the first 500 bytes (bytes other than 13 and 32..127 shown as '.'). Fewer than 28
//   bytes raise EReadError "Stream read error".
// - A compressed body is inflated into memory up to MaxDecompressedSize bytes; more raises
//   EROMessageTooLarge. zlib failures raise EZDecompressionError with zlib's text.
// - The reply's ClientID becomes this message's ClientID.
//
// Body ownership: Initialize, WriteException and parsing create bodies the message owns;
// ReadFromStream(aStream, FreeStream) takes the caller's stream over on success (it becomes the
// body, or is freed once inflated); when that call raises, the stream is the caller's again.
// ReleaseBody, the next Initialize, the next parse and destruction free an owned body.
// WriteToStreamReleasingBody may hand an uncompressed body's block to the stream it writes, and
// ReadParameter may hand a large binary's block to the value it reads (see each); either way the
// message is left without the bytes, which nothing needs any more.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "vor/core/guid.h"
#include "vor/core/owned.h"
#include "vor/remoting/message.h"

namespace vor {

class TBinHeader {
 public:
  static constexpr int kSize = 28;
  static constexpr uint8_t kTypeMessage = 0;
  static constexpr uint8_t kTypeException = 1;
  static constexpr uint8_t kTypeEvent = 2;

  TBinHeader();  // the signature set, every other byte 0
  explicit TBinHeader(const uint8_t* bytes) { std::copy(bytes, bytes + kSize, bytes_.begin()); }

  bool HasSignature() const;  // "RO107"
  bool Compressed() const { return (bytes_[5] & 1) != 0; }
  void SetCompressed(bool aValue);
  uint8_t MessageType() const { return bytes_[6]; }
  void SetMessageType(uint8_t aValue) { bytes_[6] = aValue; }
  TGUID ClientID() const { return TGUID::FromBytes(bytes_.data() + 12); }
  void SetClientID(const TGUID& aValue);
  const std::array<uint8_t, kSize>& Bytes() const { return bytes_; }

 private:
  std::array<uint8_t, kSize> bytes_{};
};

using TROCompressionEvent = std::function<void(int32_t OriginalSize, int32_t CompressedSize, int32_t CompressionTime)>;

class TROBinMessage : public TROMessage {
  VOR_CLASS(TROBinMessage, TROMessage)
  static constexpr int32_t kDefaultMaxDecompressedSize = 128 * 1024 * 1024;
  static constexpr int kCompressionChunk = 32768;
  static constexpr int32_t kTakeBinaryFrom = 65536;

  explicit TROBinMessage(TComponent* aOwner = nullptr);
  ~TROBinMessage() override;

  void SetDefaults() override;
  std::unique_ptr<TROSerializer> CreateSerializer() override;
  std::unique_ptr<Exception> CreateException() override;
  bool LooksLikeMessage(const void* aBuffer, int64_t aLength) override;

  void Initialize(IROTransport* aTransport, const std::string& anInterfaceName, const std::string& aMessageName,
                  TROMessageKind aKind) override;
  void PrepareRead(IROTransport* aTransport) override;
  void WriteToStream(TStream& aStream) override;
  // WriteToStream followed by ReleaseBody, for a caller that needs only the bytes written (a
  // channel's request). An uncompressed body written into an empty memory stream is handed over
  // in its own block, with the header put in front, instead of being copied.
  void WriteToStreamReleasingBody(TStream& aStream);
  // A binary of at least kTakeBinaryFrom bytes that is the last value of an owned body is handed
  // over in the body's own block instead of being copied; the body is then left empty (nothing
  // followed the binary). Anything else is read through the serializer.
  void ReadParameter(std::string_view aName, const TTypeInfo* aTypeInfo, void* DataRef,
                     TParamAttributes Attributes) override;
  void ReadFromStream(TStream& aStream) override;
  void ReadFromStream(TStream* aStream, bool& FreeStream) override;
  void WriteException(TStream& aStream, const Exception& E) override;
  void ReleaseBody() override;
  void Assign(const TPersistent* Source) override;

  // The current body (none between calls) and whether the last parsed message was compressed.
  TStream* Body() const { return body_.Get(); }
  bool OwnsBody() const { return body_.Owned(); }
  bool LastMessageCompressed() const { return lastCompressed_; }

  bool UseCompression = true;
  int32_t MinSizeForCompression = 4096;
  int32_t CompressionBufferSize = 262144;  // kept and copied; compression works in 32 KiB chunks
  // A public setting of this library's own, not published: stored settings keep the published
  // shape that other readers of the component text expect. Assign copies it.
  int32_t MaxDecompressedSize = kDefaultMaxDecompressedSize;
  TROCompressionEvent OnCompress;
  TROCompressionEvent OnDecompress;

  VOR_PUBLISHED(VOR_FIELD(UseCompression, true), VOR_FIELD(MinSizeForCompression, 4096),
                VOR_FIELD(CompressionBufferSize, 262144))

 private:
  void SetBody(TOwnedOrBorrowed<TStream> aBody);
  void NewBody();
  bool CompressesBody() const;
  TBinHeader MakeHeader(uint8_t aMessageType) const;
  void WriteHeaderAndBody(TStream& aDest, uint8_t aMessageType);
  bool TakeTrailingBinary(const TTypeInfo* aTypeInfo, void* DataRef);
  // How Parse may use its source for an uncompressed body: copy what follows the header, or read
  // it in place (the caller then keeps the source alive for as long as the body is used).
  enum class TSourceUse { Copy, InPlace };
  // Parses the message at aSource's position.
  void Parse(TStream& aSource, TSourceUse aUse);
  [[noreturn]] void InvalidStream(TStream& aSource, const char* aText);

  TOwnedOrBorrowed<TStream> body_;
  bool lastCompressed_ = false;
  TROMessageKind kind_ = mkRequest;
};

}  // namespace vor
