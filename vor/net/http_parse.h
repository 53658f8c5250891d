// The pieces of an HTTP reply read from text: status code, Content-Length, chunk size.
//
// These functions do no I/O and never allocate more than their input; every digit is checked and
// every number is bounded before use, so a hostile reply yields a clear answer instead of a huge or
// negative size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vor {

// The status code of a status line ("HTTP/1.1 200 OK" gives 200): the second word, which must be a
// decimal number; anything else gives -1.
int ParseStatusCode(std::string_view statusLine);
// A Content-Length value: decimal digits only (surrounding blanks allowed), at most
// kMaxContentLength. nullopt for anything else (empty, signed, not a number, too large).
inline constexpr int64_t kMaxContentLength = (int64_t{1} << 53);
std::optional<int64_t> ParseContentLength(std::string_view text);
// A chunk-size line: hexadecimal digits up to the first ";" (a chunk extension), blank or tab, at
// most kMaxChunkSize. nullopt for anything else (empty, signed, a non-hexadecimal digit, overflow).
inline constexpr int64_t kMaxChunkSize = (int64_t{1} << 48);
std::optional<int64_t> ParseChunkSize(std::string_view line);

}  // namespace vor
