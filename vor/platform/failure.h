// How the platform layer reports a failure: a plain value that says what kind of operation failed,
// the system's error code (0 when there is none) and a text, thrown as platform::Failure. The
// platform knows nothing of the library's exception classes; the layers above turn a Failure into
// the library's own exception in one place (vor::RaisePlatformFailure, vor/core/exceptions.h).
//
// Contract:
// - what() is the text, which is the message the library's exception will carry.
// - Failures are copyable and cheap to move; a backend throws them by value.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace vor::platform {

enum class FailureKind {
  InOut,    // a file could not be created, opened, written, flushed or closed
  Xml,      // a document is not well-formed XML, or there is no XML parser
  Service,  // a system service (instrumentation) refused a request or is unavailable
};

class Failure : public std::exception {
 public:
  Failure(FailureKind kind, std::string text, int code = 0) : kind_(kind), code_(code), text_(std::move(text)) {}

  FailureKind Kind() const { return kind_; }
  // The system's error code (errno on Linux, GetLastError on Windows), 0 when there is none.
  int Code() const { return code_; }
  const std::string& Text() const { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  FailureKind kind_;
  int code_;
  std::string text_;
};

}  // namespace vor::platform
