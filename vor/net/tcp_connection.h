// TIdTCPConnection: a blocking TCP connection with a receive queue.
//
// Reads: bytes arrive in the receive queue (TIdManagedBuffer) one receive of RecvBufferSize at a
// time and are consumed from it by ReadBytes, ReadLine, ReadInt32 and ReadStreamData. A read waits
// at most ReadTimeout ms (0: no limit) for each receive and then raises EIdReadTimeout "Read
// Timeout", leaving the connection open. When the peer closes, the bytes already queued can still
// be read; the read after the last of them raises EIdConnClosedGracefully "Connection Closed
// Gracefully.". ReadLine keeps at most MaxLineLength (+ one receive) bytes while it looks for the
// end of a line, and a counted stream read pre-sizes its target only within a cap and grows as
// bytes arrive, so a peer announcing a huge length costs nothing until it sends.
//
// Writes: WriteBytes sends at once, or appends to the write batch between BeginWriteBatch and
// EndWriteBatch. WriteStreamData sends a stream, optionally as a length-prefixed frame (a signed
// 32-bit count in network order, then the bytes); up to 64 KiB of it, prefix included, leave in one
// send, so a small frame never waits for a delayed acknowledgement.
//
// One thread uses a connection at a time; nothing in it is locked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vor/core/owned.h"
#include "vor/net/base_component.h"
#include "vor/net/buffers.h"
#include "vor/net/io_handler.h"

namespace vor {

class TIdTCPConnection;

VOR_ENUM(TIdMaxLineAction, uint8_t, maException, maSplit)

// A filter over everything the connection sends and receives: it may rewrite each block.
class TIdConnectionIntercept : public TIdBaseComponent {
  VOR_CLASS(TIdConnectionIntercept, TIdBaseComponent)
  explicit TIdConnectionIntercept(TComponent* owner = nullptr) : TIdBaseComponent(owner) {}
  virtual void Connect(TIdTCPConnection* connection) { (void)connection; }
  virtual void Disconnect() {}
  // A block as received, before it is queued.
  virtual void Receive(std::string& block) { (void)block; }
  // A block about to be sent.
  virtual void Send(std::string& block) { (void)block; }
};

class TIdTCPConnection : public TIdComponent {
  VOR_CLASS(TIdTCPConnection, TIdComponent)
  explicit TIdTCPConnection(TComponent* owner = nullptr);
  ~TIdTCPConnection() override;

  static constexpr int kMaxLineLengthDefault = 16384;
  static constexpr int kBufferSizeDefault = 32768;
  // Bytes of a write that are collected into one send.
  static constexpr int64_t kCoalesceLimit = 65536;
  // Most bytes a counted read reserves in its target before the bytes arrive.
  static constexpr int64_t kPresizeLimit = 4 * 1024 * 1024;

  int32_t ReadTimeout = 0;
  int32_t MaxLineLength = kMaxLineLengthDefault;
  TIdMaxLineAction MaxLineAction = maException;
  int32_t RecvBufferSize = kBufferSizeDefault;
  int32_t SendBufferSize = kBufferSizeDefault;
  bool ASCIIFilter = false;
  TNotifyEvent OnDisconnected;

  TIdIOHandler* IOHandler() const { return ioHandler_.Get(); }
  void SetIOHandler(TIdIOHandler* handler);
  TIdConnectionIntercept* Intercept() const { return intercept_; }
  void SetIntercept(TIdConnectionIntercept* intercept);
  // The socket handler's binding, or nullptr.
  TIdSocketHandle* Binding() const;

  VOR_PUBLISHED(VOR_FIELD(ReadTimeout, 0), VOR_FIELD(MaxLineLength, kMaxLineLengthDefault),
                VOR_FIELD(MaxLineAction, maException), VOR_FIELD(RecvBufferSize, kBufferSizeDefault),
                VOR_FIELD(SendBufferSize, kBufferSizeDefault), VOR_FIELD(ASCIIFilter, false),
                VOR_PROPERTY(IOHandler, IOHandler, SetIOHandler), VOR_PROPERTY(Intercept, Intercept, SetIntercept),
                VOR_EVENT(OnStatus), VOR_EVENT(OnWorkBegin), VOR_EVENT(OnWork), VOR_EVENT(OnWorkEnd),
                VOR_EVENT(OnDisconnected))

  virtual void Disconnect();
  // CheckDisconnect without raising, then whether the socket is open.
  bool Connected();

  void WriteBytes(const void* buffer, int64_t count, bool sendNow = false);
  void WriteText(std::string_view text) { WriteBytes(text.data(), static_cast<int64_t>(text.size())); }
  void WriteLine(std::string_view text);
  void WriteInt32(int32_t value, bool convert = true);
  // count 0: to the end of the stream.
  void WriteStreamData(TStream& stream, bool wholeStream = true, bool lengthPrefix = false, int64_t count = 0);
  // threshold -1: never sent automatically.
  void BeginWriteBatch(int64_t threshold = -1);
  void EndWriteBatch();
  // Sends `count` bytes of the batch (-1, or more than it holds: all of them).
  void FlushWriteBatch(int64_t count = -1);
  bool WriteBatchOpen() const { return writeBatch_ != nullptr; }
  int64_t WriteBatchSize() const { return writeBatch_ ? writeBatch_->ConstSize() : 0; }

  void ReadBytes(void* buffer, int64_t count);
  std::string ReadString(int64_t count);
  // terminator "" means LF; timeout -1 means ReadTimeout; maxLength -1 means MaxLineLength.
  std::string ReadLine(std::string_view terminator = {}, int timeoutMs = -1, int maxLength = -1);
  int32_t ReadInt32(bool convert = true);
  // count -1 without untilClose: the count is read first as a length prefix.
  void ReadStreamData(TStream& stream, int64_t count = -1, bool untilClose = false);
  // One receive into the queue; answers its byte count, 0 after the peer closed, -1 on a timeout
  // that does not raise.
  int FillInputBuffer(bool raiseIfClosed = true, int timeoutMs = -1, bool raiseOnTimeout = true);
  void CheckDisconnect(bool raise = true, bool ignoreQueue = false);
  void PollDisconnect(bool raise = true);

  TIdManagedBuffer& InputBuffer() { return inputBuffer_; }
  bool LineWasSplit() const { return lineWasSplit_; }
  bool LineTimedOut() const { return lineTimedOut_; }
  bool PeerClosed() const { return peerClosed_; }

 protected:
  void Notification(TComponent* component, TOperation operation) override;
  // Empties the queue and clears the peer-closed mark before a connect.
  void ResetConnectionState();
  // Closes the socket: marks the peer closed, runs the intercept's disconnect, closes the handler.
  void CloseSocket();
  void DoOnDisconnected();
  bool SocketOpen() const { return ioHandler_ && ioHandler_->Connected(); }

  // The handler the connection made itself (owned, freed on Disconnect) or the one set by the
  // user (borrowed, watched for its removal).
  TOwnedOrBorrowed<TIdIOHandler> ioHandler_;

 private:
  void SendNow(const uint8_t* data, int64_t count);
  void RaiseSendError(int code);

  TIdConnectionIntercept* intercept_ = nullptr;
  TIdManagedBuffer inputBuffer_;
  std::vector<uint8_t> recvBlock_;
  std::vector<uint8_t> sendBlock_;
  std::unique_ptr<TIdSimpleBuffer> writeBatch_;
  int64_t writeBatchThreshold_ = -1;
  bool peerClosed_ = false;
  bool lineWasSplit_ = false;
  bool lineTimedOut_ = false;
};

}  // namespace vor
