// The network client's exception family, rooted at EIdException.
//
// Every failure of the TCP connection, the HTTP client, URLs and the socket stack is one of these
// classes with a fixed English text (the texts are written where the failures are raised).
// EIdConnClosedGracefully descends from EIdSilentException: code that treats a close by the peer as
// the normal end of a read catches it there.
#pragma once

#include <string>

#include "vor/core/exceptions.h"

namespace vor {

VOR_DECLARE_EXCEPTION(EIdException, Exception);
VOR_DECLARE_EXCEPTION(EIdSilentException, EIdException);
VOR_DECLARE_EXCEPTION(EIdConnClosedGracefully, EIdSilentException);

// A socket call failed: LastError is the Windows Sockets error number.
class EIdSocketError : public EIdException {
  VOR_EXCEPTION(EIdSocketError, EIdException)
  using EIdException::EIdException;
  EIdSocketError(int lastError, std::string message) : EIdException(std::move(message)), LastError(lastError) {}
  int LastError = 0;
};

// The run-time binding of the socket library failed; Win32Error is the system's error number.
class EIdWS2StubError : public EIdException {
  VOR_EXCEPTION(EIdWS2StubError, EIdException)
  using EIdException::EIdException;
  EIdWS2StubError(int error, std::string message) : EIdException(std::move(message)), Win32Error(error) {}
  int Win32Error = 0;
};

VOR_DECLARE_EXCEPTION(EIdStackError, EIdException);
VOR_DECLARE_EXCEPTION(EIdStackInitializationFailed, EIdStackError);
VOR_DECLARE_EXCEPTION(EIdStackSetSizeExceeded, EIdStackError);

VOR_DECLARE_EXCEPTION(EIdAlreadyConnected, EIdException);
VOR_DECLARE_EXCEPTION(EIdInvalidSocket, EIdException);
VOR_DECLARE_EXCEPTION(EIdConnectTimeout, EIdException);
VOR_DECLARE_EXCEPTION(EIdConnectException, EIdException);
VOR_DECLARE_EXCEPTION(EIdNotConnected, EIdException);
VOR_DECLARE_EXCEPTION(EIdClosedSocket, EIdException);
VOR_DECLARE_EXCEPTION(EIdReadTimeout, EIdException);
VOR_DECLARE_EXCEPTION(EIdReadLnMaxLineLengthExceeded, EIdException);
VOR_DECLARE_EXCEPTION(EIdNoDataToRead, EIdException);
VOR_DECLARE_EXCEPTION(EIdNotEnoughDataInBuffer, EIdException);
VOR_DECLARE_EXCEPTION(EIdCouldNotBindSocket, EIdException);
VOR_DECLARE_EXCEPTION(EIdInvalidPortRange, EIdException);
VOR_DECLARE_EXCEPTION(EIdCanNotBindPortInRange, EIdException);
// A SOCKS server refused the connection or answered outside its protocol; the text says which.
VOR_DECLARE_EXCEPTION(EIdSocksError, EIdException);
VOR_DECLARE_EXCEPTION(EIdTCPConnectionError, EIdException);
VOR_DECLARE_EXCEPTION(EIdIOHandlerPropInvalid, EIdTCPConnectionError);

// TLS failures: the class names the cause, the text the details and the server. The connection is
// closed before one is raised.
VOR_DECLARE_EXCEPTION(EIdTLSError, EIdException);
VOR_DECLARE_EXCEPTION(EIdTLSUntrustedCertificate, EIdTLSError);
VOR_DECLARE_EXCEPTION(EIdTLSCertificateExpired, EIdTLSError);
VOR_DECLARE_EXCEPTION(EIdTLSHostNameMismatch, EIdTLSError);
VOR_DECLARE_EXCEPTION(EIdTLSProtocolVersion, EIdTLSError);
VOR_DECLARE_EXCEPTION(EIdTLSHandshakeFailed, EIdTLSError);
// A CA file, client certificate or key that cannot be read or used.
VOR_DECLARE_EXCEPTION(EIdTLSSettingsError, EIdTLSError);

VOR_DECLARE_EXCEPTION(EIdURIException, EIdException);
VOR_DECLARE_EXCEPTION(EIdUnknownProtocol, EIdException);

// A reply with a status that is not a success; ErrorCode is the status code.
class EIdProtocolReplyError : public EIdException {
  VOR_EXCEPTION(EIdProtocolReplyError, EIdException)
  using EIdException::EIdException;
  EIdProtocolReplyError(int errorCode, std::string message) : EIdException(std::move(message)), ErrorCode(errorCode) {}
  int ErrorCode = 0;
};

// The message is the reply's status line; ReplyBody the whole reply body as text.
class EIdHTTPProtocolException : public EIdProtocolReplyError {
  VOR_EXCEPTION(EIdHTTPProtocolException, EIdProtocolReplyError)
  using EIdProtocolReplyError::EIdProtocolReplyError;
  EIdHTTPProtocolException(int errorCode, std::string message, std::string replyBody)
      : EIdProtocolReplyError(errorCode, std::move(message)), ReplyBody(std::move(replyBody)) {}
  std::string ReplyBody;
};

// A reply that breaks HTTP's framing: a Content-Length or chunk size that is not a valid number,
// a body that ends before its announced length, a head without end. The connection is closed.
VOR_DECLARE_EXCEPTION(EIdHTTPInvalidReply, EIdException);

}  // namespace vor
