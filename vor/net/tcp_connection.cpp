/*
 * Implements the buffered byte stream of a connection over an I/O handler. FillInputBuffer waits,
 * receives one block, passes it through the intercept and the ASCII filter and appends it to
 * inputBuffer_; each Read method loops on it until enough bytes are buffered. WriteBytes either
 * appends to an optional write batch or sends at once through SendNow, where the intercept may
 * rewrite the data. peerClosed_ records a zero-byte receive or send, and CheckDisconnect turns it
 * into a close and, when asked, into EIdConnClosedGracefully once nothing is left to read. A
 * borrowed handler or intercept is tracked with free notifications.
 */
#include "vor/net/tcp_connection.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>

#include "vor/core/byte_order.h"
#include "vor/net/anti_freeze.h"
#include "vor/net/exceptions.h"
#include "vor/net/stack.h"

namespace vor {

TIdTCPConnection::TIdTCPConnection(TComponent* owner) : TIdComponent(owner) {
  // Every removal from the input buffer reports read work, so progress counts bytes consumed, not
  // bytes received.
  inputBuffer_.OnRemove = [this](int64_t n) { DoWork(wmRead, n); };
}

TIdTCPConnection::~TIdTCPConnection() {
  try {
    // Errors while closing are swallowed so that the destructor does not throw.
    if (SocketOpen()) CloseSocket();
  } catch (...) {
  }
  ioHandler_.Reset();
}

void TIdTCPConnection::SetIOHandler(TIdIOHandler* handler) {
  if (handler == ioHandler_.Get()) return;
  // Only a borrowed handler carries this connection's free notification.
  if (ioHandler_ && !ioHandler_.Owned()) ioHandler_->RemoveFreeNotification(this);
  ioHandler_ = TOwnedOrBorrowed<TIdIOHandler>::Borrow(handler);  // an owned one is freed here
  if (handler) handler->FreeNotification(this);
}

void TIdTCPConnection::SetIntercept(TIdConnectionIntercept* intercept) {
  if (intercept == intercept_) return;
  if (intercept_) intercept_->RemoveFreeNotification(this);
  intercept_ = intercept;
  if (intercept) intercept->FreeNotification(this);
}

void TIdTCPConnection::Notification(TComponent* component, TOperation operation) {
  TIdComponent::Notification(component, operation);
  if (operation != opRemove) return;
  // Drops the reference when a handler or intercept is destroyed elsewhere, so it is not used
  // afterwards.
  if (component == ioHandler_.Get()) ioHandler_.Reset();
  if (component == intercept_) intercept_ = nullptr;
}

TIdSocketHandle* TIdTCPConnection::Binding() const {
  const auto* h = ioHandler_ ? ioHandler_->As<TIdIOHandlerSocket>() : nullptr;
  return h ? h->Binding() : nullptr;
}

void TIdTCPConnection::ResetConnectionState() {
  inputBuffer_.Reset();
  peerClosed_ = false;
}

void TIdTCPConnection::CloseSocket() {
  // Set first, so the connection counts as closed even if the intercept or the handler raises.
  peerClosed_ = true;
  if (intercept_) intercept_->Disconnect();
  if (ioHandler_) ioHandler_->Close();
}

void TIdTCPConnection::DoOnDisconnected() {
  if (OnDisconnected) OnDisconnected(this);
}

void TIdTCPConnection::Disconnect() {
  DoStatus(hsDisconnecting);
  if (ioHandler_) CloseSocket();
  // Only an owned handler is freed; a borrowed one stays set for the next Connect.
  if (ioHandler_.Owned()) ioHandler_.Reset();
  DoOnDisconnected();
  DoStatus(hsDisconnected);
}

bool TIdTCPConnection::Connected() {
  CheckDisconnect(false, false);
  return SocketOpen();
}

void TIdTCPConnection::CheckDisconnect(bool raise, bool ignoreQueue) {
  bool lost;
  // With the peer closed, a still-open handler is closed and the disconnect reported, and lost
  // becomes true; without a handler lost is false, so nothing is raised.
  if (peerClosed_ || !ioHandler_) {
    if (ioHandler_ && ioHandler_->Connected()) {
      CloseSocket();
      DoStatus(hsDisconnected);
      DoOnDisconnected();
    }
    lost = static_cast<bool>(ioHandler_);
  } else {
    lost = !ioHandler_->Connected();
  }
  // Buffered bytes postpone the raise so they can still be read, unless ignoreQueue is set: with
  // the peer closed and 10 bytes buffered, CheckDisconnect(true, false) returns quietly.
  if (lost && raise && (inputBuffer_.Count() == 0 || ignoreQueue)) {
    throw EIdConnClosedGracefully("Connection Closed Gracefully.");
  }
}

void TIdTCPConnection::PollDisconnect(bool raise) {
  FillInputBuffer(raise, 1, false);
}

int TIdTCPConnection::FillInputBuffer(bool raiseIfClosed, int timeoutMs, bool raiseOnTimeout) {
  // -1 means the connection's ReadTimeout, and a ReadTimeout of 0 becomes -2, no limit:
  // ReadTimeout 5000 gives 5000, ReadTimeout 0 gives -2.
  if (timeoutMs == -1) timeoutMs = ReadTimeout == 0 ? -2 : ReadTimeout;
  CheckDisconnect(raiseIfClosed, false);
  if (!SocketOpen()) {
    if (raiseIfClosed) throw EIdNotConnected("Not Connected");
    return 0;
  }
  const int blockSize = RecvBufferSize > 0 ? RecvBufferSize : kBufferSizeDefault;
  // Resized only when RecvBufferSize changes; otherwise the block is reused.
  if (recvBlock_.size() != static_cast<std::size_t>(blockSize)) recvBlock_.resize(static_cast<std::size_t>(blockSize));
  int n;
  do {
    // Without a time limit and without an anti-freeze, the receive itself is the wait.
    const bool waitFirst = timeoutMs != -2 || TIdAntiFreezeBase::ShouldUse();
    // Readable answers 0 on timeout, which raises EIdReadTimeout or answers -1, as the caller
    // chose.
    if (waitFirst && ioHandler_->Readable(timeoutMs < 0 ? platform::kWaitForever : timeoutMs) == 0) {
      if (raiseOnTimeout) throw EIdReadTimeout("Read Timeout");
      return -1;
    }
    n = ioHandler_->Recv(recvBlock_.data(), blockSize);
    if (n < 0) {
      const int code = TIdStack::WSGetLastError();
      const std::string binding = platform::TakeSocketBindingFailure();
      if (!binding.empty()) throw EIdWS2StubError(code, binding);
      // These two codes close the socket; with bytes already buffered they count as a zero-byte
      // end so the data can still be read, otherwise they raise.
      if (code == 10058 || code == 10053) {
        CloseSocket();
        if (inputBuffer_.Count() == 0) TIdStack::RaiseSocketError(code);
        n = 0;
      } else {
        TIdStack::RaiseSocketError(code);
      }
    }
    // A zero-byte receive sets the flag and data clears it, so CheckDisconnect sees the latest
    // state.
    peerClosed_ = n == 0;
    if (n > 0) {
      if (intercept_) {
        // The intercept may rewrite and resize the copy, and the filter runs on its output.
        std::string block(reinterpret_cast<const char*>(recvBlock_.data()), static_cast<std::size_t>(n));
        intercept_->Receive(block);
        if (ASCIIFilter) {
          // Clears the top bit of every byte, so 0xC3 becomes 0x43.
          for (char& c : block) c = static_cast<char>(static_cast<uint8_t>(c) & 0x7F);
        }
        inputBuffer_.Append(block.data(), static_cast<int64_t>(block.size()));
      } else {
        if (ASCIIFilter) {
          for (int i = 0; i < n; ++i) recvBlock_[static_cast<std::size_t>(i)] &= 0x7F;
        }
        inputBuffer_.Append(recvBlock_.data(), n);
      }
    }
    CheckDisconnect(raiseIfClosed, false);
  } while (n == 0 && SocketOpen());
  return n;
}

void TIdTCPConnection::ReadBytes(void* buffer, int64_t count) {
  if (count <= 0) return;
  while (inputBuffer_.Count() < count) {
    // Each round raises on a timeout or on a close that leaves too few bytes, so the loop does not
    // spin.
    FillInputBuffer(true, -1, true);
    CheckDisconnect(true, true);
  }
  inputBuffer_.Extract(buffer, count);
}

std::string TIdTCPConnection::ReadString(int64_t count) {
  if (count <= 0) return {};
  while (inputBuffer_.Count() < count) {
    FillInputBuffer(true, -1, true);
    CheckDisconnect(true, true);
  }
  return inputBuffer_.ExtractString(count);
}

std::string TIdTCPConnection::ReadLine(std::string_view terminator, int timeoutMs, int maxLength) {
  if (maxLength == -1) maxLength = MaxLineLength;
  // An empty terminator means LF, with a trailing CR stripped later, so both CRLF and LF lines are
  // accepted.
  const std::string_view term = terminator.empty() ? std::string_view("\n") : terminator;
  lineWasSplit_ = false;
  lineTimedOut_ = false;
  int64_t searchFrom = 0;
  for (;;) {
    const int64_t pos = inputBuffer_.IndexOf(term, searchFrom);
    // Checked before the terminator is taken: with maxLength 4 and "abcdef\n" buffered, "abcd" is
    // returned with lineWasSplit_ set and the rest stays buffered; a line of exactly maxLength
    // passes.
    const bool tooLong = maxLength > 0 && (pos >= 0 ? pos > maxLength : inputBuffer_.Count() > maxLength);
    if (tooLong) {
      if (MaxLineAction == maException) throw EIdReadLnMaxLineLengthExceeded("Max line length exceeded.");
      lineWasSplit_ = true;
      return inputBuffer_.ExtractString(maxLength);
    }
    if (pos >= 0) {
      std::string line = inputBuffer_.ExtractString(pos);
      inputBuffer_.Remove(static_cast<int64_t>(term.size()));
      if (term == "\n" && !line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    // The next search starts term.size()-1 bytes before the end, so a terminator split across two
    // receives is still found: 10 bytes buffered with "\r\n" resumes at index 9.
    searchFrom = std::max<int64_t>(0, inputBuffer_.Count() - static_cast<int64_t>(term.size()) + 1);
    // A close before the end of the line raises here on the next round, so a partial last line is
    // never taken for an empty one.
    CheckDisconnect(true, true);
    // With an explicit timeout, a timeout returns an empty line with lineTimedOut_ set; with -1 it
    // raises EIdReadTimeout.
    if (FillInputBuffer(true, timeoutMs, timeoutMs == -1) < 0) {
      lineTimedOut_ = true;
      return {};
    }
  }
}

int32_t TIdTCPConnection::ReadInt32(bool convert) {
  uint8_t b[4];
  ReadBytes(b, 4);
  uint32_t v;
  // convert reads the bytes as big-endian, network order; otherwise they are taken in host order.
  if (convert) {
    v = LoadBE32(b);
  } else {
    std::memcpy(&v, b, 4);
  }
  return static_cast<int32_t>(v);
}

void TIdTCPConnection::ReadStreamData(TStream& stream, int64_t count, bool untilClose) {
  // count -1 without untilClose first reads a big-endian length prefix, the form that
  // WriteStreamData writes.
  if (count == -1 && !untilClose) count = ReadInt32(true);
  const int64_t start = stream.Position();
  // Presizes at most kPresizeLimit beyond the start so a large announced count does not allocate
  // it all at once; the excess is trimmed at the end.
  if (count >= 0 && !untilClose) stream.SetSize(start + std::min(count, kPresizeLimit));
  BeginWork(wmRead, untilClose ? 0 : std::max<int64_t>(count, 0));
  try {
    int64_t remaining = untilClose ? std::numeric_limits<int64_t>::max() : count;
    while (remaining > 0) {
      if (inputBuffer_.Count() == 0) {
        try {
          // In untilClose mode a closed socket skips the fill, and an empty buffer or
          // EIdConnClosedGracefully ends the copy instead of failing it.
          if (!untilClose || SocketOpen()) {
            FillInputBuffer(true, -1, true);
          }
          if (inputBuffer_.Count() == 0) CheckDisconnect(true, true);
        } catch (const EIdConnClosedGracefully&) {
          if (!untilClose) throw;
          break;
        }
        if (inputBuffer_.Count() == 0) {
          if (untilClose) break;
          throw EIdConnClosedGracefully("Connection Closed Gracefully.");
        }
      }
      const int64_t take = std::min(inputBuffer_.Count(), remaining);
      stream.WriteBuffer(inputBuffer_.Data(), take);
      inputBuffer_.Remove(take);
      remaining -= take;
    }
  } catch (...) {
    EndWork(wmRead);
    // Trims the presized tail to what was written, on failure as on success.
    if (stream.Size() > stream.Position()) stream.SetSize(stream.Position());
    throw;
  }
  EndWork(wmRead);
  if (stream.Size() > stream.Position()) stream.SetSize(stream.Position());
}

void TIdTCPConnection::WriteLine(std::string_view text) {
  // Joins a batch the caller began; otherwise the text and the CRLF go out in one send, and the
  // batch is dropped unsent if either write fails.
  const bool ownBatch = !writeBatch_;
  if (ownBatch) BeginWriteBatch();
  try {
    WriteText(text);
    WriteBytes("\r\n", 2);
  } catch (...) {
    if (ownBatch) writeBatch_.reset();
    throw;
  }
  if (ownBatch) EndWriteBatch();
}

void TIdTCPConnection::WriteInt32(int32_t value, bool convert) {
  uint8_t b[4];
  const auto v = static_cast<uint32_t>(value);
  if (convert) {
    StoreBE32(b, v);
  } else {
    std::memcpy(b, &v, 4);
  }
  WriteBytes(b, 4);
}

void TIdTCPConnection::WriteBytes(const void* buffer, int64_t count, bool sendNow) {
  if (count <= 0) return;
  CheckDisconnect(true, true);
  if (!SocketOpen()) throw EIdNotConnected("Not Connected");
  if (writeBatch_ && !sendNow) {
    writeBatch_->Append(buffer, count);
    // Sends the batch in threshold-sized pieces: threshold 100 with 250 bytes held sends 100 twice
    // and keeps 50.
    if (writeBatchThreshold_ > 0) {
      while (writeBatch_ && writeBatch_->ConstSize() >= writeBatchThreshold_) FlushWriteBatch(writeBatchThreshold_);
    }
    return;
  }
  SendNow(static_cast<const uint8_t*>(buffer), count);
}

void TIdTCPConnection::RaiseSendError(int code) {
  const std::string binding = platform::TakeSocketBindingFailure();
  if (!binding.empty()) throw EIdWS2StubError(code, binding);
  // These codes close the socket before raising, so the connection no longer counts as open.
  if (code == 10058 || code == 10053 || code == 10054) CloseSocket();
  TIdStack::RaiseSocketError(code);
}

void TIdTCPConnection::SendNow(const uint8_t* data, int64_t count) {
  std::string rewritten;
  if (intercept_) {
    rewritten.assign(reinterpret_cast<const char*>(data), static_cast<std::size_t>(count));
    intercept_->Send(rewritten);
    data = reinterpret_cast<const uint8_t*>(rewritten.data());
    count = static_cast<int64_t>(rewritten.size());
  }
  while (count > 0) {
    // Each send is capped at INT_MAX/2 bytes to fit the handler's int size, and the data advances
    // by what the handler reports sent.
    const int piece = static_cast<int>(std::min<int64_t>(count, INT_MAX / 2));
    const int sent = ioHandler_->Send(data, piece);
    TIdAntiFreezeBase::DoProcess(false);
    if (sent < 0) RaiseSendError(TIdStack::WSGetLastError());
    // A zero-byte send marks the peer closed, so CheckDisconnect closes the connection and raises
    // when nothing is left to read.
    peerClosed_ = sent == 0;
    CheckDisconnect(true, false);
    DoWork(wmWrite, sent);
    data += sent;
    count -= sent;
  }
}

void TIdTCPConnection::WriteStreamData(TStream& stream, bool wholeStream, bool lengthPrefix, int64_t count) {
  if (wholeStream) stream.SetPosition(0);
  const int64_t position = stream.Position();
  // count 0 means up to the stream's end: Size 1000, position 200 and count 0 give a total of 800.
  const int64_t end = count == 0 ? stream.Size() : position + count;
  const int64_t total = end - position;
  // The prefix is a signed 32-bit value, so longer or negative frames are refused before any byte
  // goes out.
  if (lengthPrefix && (total > INT32_MAX || total < 0)) {
    throw EIdException::CreateFmt("A frame of %d bytes exceeds the largest length prefix", total);
  }
  // Up to kCoalesceLimit bytes (the prefix included) go out in one send.
  const bool ownBatch = !writeBatch_;
  BeginWork(wmWrite, total);
  try {
    if (ownBatch) BeginWriteBatch();
    if (lengthPrefix) WriteInt32(static_cast<int32_t>(total));
    const int piece = SendBufferSize > 0 ? SendBufferSize : kBufferSizeDefault;
    int64_t left = total;
    while (left > 0) {
      const int64_t want = std::min<int64_t>(left, piece);
      // sendBlock_ only grows and is reused across calls.
      if (sendBlock_.size() < static_cast<std::size_t>(want)) sendBlock_.resize(static_cast<std::size_t>(want));
      const int64_t got = stream.Read(sendBlock_.data(), want);
      // A stream that ends before the announced total raises instead of looping.
      if (got <= 0) throw EIdNoDataToRead("No data to read.");
      WriteBytes(sendBlock_.data(), got);
      left -= got;
      // An own batch is flushed once it reaches kCoalesceLimit bytes, which bounds the memory
      // held.
      if (ownBatch && writeBatch_->ConstSize() >= kCoalesceLimit) FlushWriteBatch();
    }
    if (ownBatch) EndWriteBatch();
  } catch (...) {
    if (ownBatch) writeBatch_.reset();
    EndWork(wmWrite);
    throw;
  }
  EndWork(wmWrite);
}

void TIdTCPConnection::BeginWriteBatch(int64_t threshold) {
  if (!writeBatch_) writeBatch_ = std::make_unique<TIdSimpleBuffer>();
  writeBatchThreshold_ = threshold;
}

void TIdTCPConnection::FlushWriteBatch(int64_t count) {
  if (!writeBatch_) return;
  const int64_t held = writeBatch_->ConstSize();
  if (held == 0) return;
  // A negative or oversized count means everything held; the sent bytes are then shifted out of
  // the front so the unsent tail keeps its order.
  if (count < 0 || count > held) count = held;
  // The batch stays attached while it is sent, so a failure leaves it for EndWriteBatch to drop.
  WriteBytes(writeBatch_->Memory(), count, true);
  const int64_t left = held - count;
  if (left > 0) std::memmove(writeBatch_->Memory(), writeBatch_->Memory() + count, static_cast<std::size_t>(left));
  writeBatch_->SetSize(left);
}

void TIdTCPConnection::EndWriteBatch() {
  if (!writeBatch_) return;
  try {
    FlushWriteBatch();
  } catch (...) {
    // The batch is dropped even on failure, so a later write does not append to it.
    writeBatch_.reset();
    throw;
  }
  writeBatch_.reset();
}

}  // namespace vor
