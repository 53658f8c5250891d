// Text encodings of byte strings: copy, hexadecimal, Base64 and the UU and XX line codings, and the
// process-wide registry that finds them by number.
//
// Contract:
// - Formats are stateless; each class has one shared instance (Instance()).
// - IsValidText(text, toText) answers whether `text` can be converted: towards text (toText) every
//   byte string can; from text only the characters the format accepts. FromText expects valid
//   text and never reads outside it.
// - EncodeToFormat / DecodeFromFormat look a format up by number (-1 stands for MIME Base 64) and
//   raise EROStringFormat: "String Format \"%d\" does not exist." for an unregistered number,
//   "Input cannot be converted to %s Format." / "Input is not a valid %s Format." (with the
//   format's name) for input the format refuses.
// - The registry is filled once at start-up (RegisterCryptoClasses) and only read afterwards.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "vor/core/exceptions.h"

namespace vor {

VOR_DECLARE_EXCEPTION(EROStringFormat, Exception);

class TROStringFormat : public TObject {
  VOR_CLASS(TROStringFormat, TObject)
  ~TROStringFormat() override;
  static const TROStringFormat& Instance();

  virtual std::string ToText(std::string_view bytes) const;
  virtual std::string FromText(std::string_view text) const;
  virtual std::string_view FormatName() const { return "copy Input to Output"; }
  virtual int FormatNumber() const { return 1; }
  virtual bool IsValidText(std::string_view text, bool toText) const;
};

class TROStringFormat_HEX : public TROStringFormat {
  VOR_CLASS(TROStringFormat_HEX, TROStringFormat)
  static const TROStringFormat_HEX& Instance();

  // Two digits per byte, high nibble first.
  std::string ToText(std::string_view bytes) const override;
  // Digits pair up into bytes; "X" counts as the digit 16, the first "$" restarts, characters
  // outside "0123456789ABCDEFX$" (either case) are skipped, an odd last digit is dropped.
  std::string FromText(std::string_view text) const override;
  std::string_view FormatName() const override { return "Hexadecimal"; }
  int FormatNumber() const override { return 16; }
  bool IsValidText(std::string_view text, bool toText) const override;

 protected:
  virtual const char* Digits() const { return "0123456789ABCDEF"; }
};

class TROStringFormat_HEXL : public TROStringFormat_HEX {
  VOR_CLASS(TROStringFormat_HEXL, TROStringFormat_HEX)
  static const TROStringFormat_HEXL& Instance();
  std::string_view FormatName() const override { return "Hexadecimal lowercase"; }
  int FormatNumber() const override { return 1016; }

 protected:
  const char* Digits() const override { return "0123456789abcdef"; }
};

// Standard Base64 with "=" padding, on one line; decoding skips blanks and line breaks.
class TROStringFormat_MIME64 : public TROStringFormat_HEX {
  VOR_CLASS(TROStringFormat_MIME64, TROStringFormat_HEX)
  static const TROStringFormat_MIME64& Instance();
  std::string ToText(std::string_view bytes) const override;
  std::string FromText(std::string_view text) const override;
  std::string_view FormatName() const override { return "MIME Base 64"; }
  int FormatNumber() const override { return 4196; }
  bool IsValidText(std::string_view text, bool toText) const override;
};

// Lines of up to 45 bytes, each led by its length character, joined by CR LF.
class TROStringFormat_UU : public TROStringFormat {
  VOR_CLASS(TROStringFormat_UU, TROStringFormat)
  static const TROStringFormat_UU& Instance();
  std::string ToText(std::string_view bytes) const override;
  std::string FromText(std::string_view text) const override;
  std::string_view FormatName() const override { return "UU Coding"; }
  int FormatNumber() const override { return 21845; }
  bool IsValidText(std::string_view text, bool toText) const override;

 protected:
  // The 64 characters of the values 0..63.
  virtual std::string_view Alphabet() const;
  // The value of a character, or -1.
  virtual int ValueOf(char c) const;

 private:
  // Decodes; answers false on malformed text.
  bool Decode(std::string_view text, std::string* out) const;
};

class TROStringFormat_XX : public TROStringFormat_UU {
  VOR_CLASS(TROStringFormat_XX, TROStringFormat_UU)
  static const TROStringFormat_XX& Instance();
  std::string_view FormatName() const override { return "XX Coding"; }
  int FormatNumber() const override { return 22616; }

 protected:
  std::string_view Alphabet() const override;
  int ValueOf(char c) const override;
};

inline constexpr int kDefaultStringFormat = -1;  // MIME Base 64

void RegisterStringFormat(const TROStringFormat& format);
void UnregisterStringFormats();
// The registered format of `number` (-1: 4196), or null.
const TROStringFormat* FindStringFormat(int number);
// As FindStringFormat, raising "String Format \"%d\" does not exist." when absent.
const TROStringFormat& StringFormat(int number);

std::string EncodeToFormat(const void* data, std::size_t count, int number);
std::string DecodeFromFormat(const char* text, std::size_t count, int number);
inline std::string EncodeToFormat(std::string_view bytes, int number) {
  return EncodeToFormat(bytes.data(), bytes.size(), number);
}
inline std::string DecodeFromFormat(std::string_view text, int number) {
  return DecodeFromFormat(text.data(), text.size(), number);
}

}  // namespace vor
