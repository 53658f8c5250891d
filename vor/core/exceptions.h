// Exceptions of the object model: the root class Exception and the framework's own families.
//
// Every exception class has a metaclass (VOR_EXCEPTION), so registries can find it by name and a
// handler can test the class of the object it caught. Exception derives from std::exception; its
// what() is the message text.
//
// Contract:
// - An exception object created through its metaclass (TClass::NewInstance) and then given a
//   message can be thrown as its own dynamic type with Raise().
// - CreateFmt fills "%s", "%d" style placeholders (see vor/text/format.h) and returns the derived
//   type, so `throw EFoo::CreateFmt("...%s...", x);` keeps the class.
// - Exception objects are copyable: throwing copies them, and Clone() copies them through the
//   dynamic type.
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "vor/core/object.h"
#include "vor/platform/failure.h"
#include "vor/text/format.h"

namespace vor {

class Exception : public TObject, public std::exception {
 public:
  using Self = Exception;
  using Inherited = TObject;
  static const TClass& StaticClass();
  const TClass* ClassType() const override { return &StaticClass(); }

  Exception() = default;
  explicit Exception(std::string message) : message_(std::move(message)) {}
  Exception(const Exception&) = default;
  Exception& operator=(const Exception&) = default;
  ~Exception() override;

  template <class... A>
  static Exception CreateFmt(std::string_view fmt, const A&... args) {
    return Exception(Format(fmt, args...));
  }

  const std::string& Message() const { return message_; }
  void SetMessage(std::string message) { message_ = std::move(message); }
  const char* what() const noexcept override { return message_.c_str(); }

  // Throws a copy of this object as its dynamic type.
  [[noreturn]] virtual void Raise() const { throw *this; }
  // A heap copy of this object with the same dynamic type.
  virtual std::unique_ptr<Exception> Clone() const { return std::make_unique<Exception>(*this); }

 private:
  std::string message_;
};

}  // namespace vor

// Declares an exception class T with parent P: metaclass, Raise, Clone and CreateFmt. Put it first
// in the class body and inherit the constructors: `using P::P;`.
#define VOR_EXCEPTION(T, P) VOR_EXCEPTION_NAMED(T, P, #T)
// The same for a class whose name (what registries and exception replies know it by) is not its
// C++ name.
#define VOR_EXCEPTION_NAMED(T, P, N)                           \
  VOR_CLASS_NAMED(T, P, N)                                     \
  [[noreturn]] void Raise() const override {                   \
    throw *this;                                               \
  }                                                            \
  std::unique_ptr<::vor::Exception> Clone() const override {   \
    return std::make_unique<T>(*this);                         \
  }                                                            \
  template <class... A>                                        \
  static T CreateFmt(std::string_view fmt, const A&... args) { \
    T e;                                                       \
    e.SetMessage(::vor::Format(fmt, args...));                 \
    return e;                                                  \
  }

// Declares a plain exception class E deriving from P with the inherited constructors.
#define VOR_DECLARE_EXCEPTION(E, P) \
  class E : public P {              \
    VOR_EXCEPTION(E, P)             \
    using Inherited::Inherited;     \
  }

namespace vor {

// Framework failures (the system's own texts are given where they are raised).
VOR_DECLARE_EXCEPTION(EAbort, Exception);
VOR_DECLARE_EXCEPTION(EAbstractError, Exception);
VOR_DECLARE_EXCEPTION(EAssertionFailed, Exception);
VOR_DECLARE_EXCEPTION(EConvertError, Exception);
VOR_DECLARE_EXCEPTION(EListError, Exception);
VOR_DECLARE_EXCEPTION(EStreamError, Exception);
VOR_DECLARE_EXCEPTION(EReadError, EStreamError);   // "Stream read error"
VOR_DECLARE_EXCEPTION(EWriteError, EStreamError);  // "Stream write error"
VOR_DECLARE_EXCEPTION(EFilerError, EStreamError);
VOR_DECLARE_EXCEPTION(EClassNotFound, EFilerError);
VOR_DECLARE_EXCEPTION(EFCreateError, EStreamError);
VOR_DECLARE_EXCEPTION(EFOpenError, EStreamError);
VOR_DECLARE_EXCEPTION(EPropertyError, Exception);
VOR_DECLARE_EXCEPTION(EComponentError, Exception);
VOR_DECLARE_EXCEPTION(EVariantError, Exception);
VOR_DECLARE_EXCEPTION(EOutOfMemory, Exception);
VOR_DECLARE_EXCEPTION(EOSError, Exception);
VOR_DECLARE_EXCEPTION(EThread, Exception);

// An input/output failure (file create, open, write, flush, close), with the operating-system
// error code when there is one.
class EInOutError : public Exception {
  VOR_EXCEPTION(EInOutError, Exception)
  using Exception::Exception;
  EInOutError(std::string message, int errorCode) : Exception(std::move(message)), ErrorCode(errorCode) {}
  int ErrorCode = 0;
};

// A malformed component text: the message names the line; Line holds it too.
class EParserError : public EConvertError {
  VOR_EXCEPTION(EParserError, EConvertError)
  using EConvertError::EConvertError;
  EParserError(std::string message, int line) : EConvertError(std::move(message)), Line(line) {}
  int Line = 0;
};

// A document that is not well-formed XML, or no XML parser (the message says which and where).
VOR_DECLARE_EXCEPTION(EXmlError, Exception);

// Throws EAssertionFailed with `message` when `condition` is false.
void Assert(bool condition, std::string_view message);

// Raises the library's exception for a failure the platform layer reported: EInOutError with the
// system's error code for a file failure, EXmlError for an XML one, Exception otherwise; the
// message is the failure's text.
[[noreturn]] void RaisePlatformFailure(const platform::Failure& failure);

// Calls `fn` and answers its result, raising the library's exception (RaisePlatformFailure) for a
// platform::Failure it throws.
template <class F>
decltype(auto) CallPlatform(F&& fn) {
  try {
    return std::forward<F>(fn)();
  } catch (const platform::Failure& failure) {
    RaisePlatformFailure(failure);
  }
}

}  // namespace vor
