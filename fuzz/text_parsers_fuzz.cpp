// libFuzzer target: the small parsers of text and blocks that come from outside. Every input goes
// through all of them:
// - the identify block of a disk (the input cut or zero-filled to one block), both device-kind
//   readings, and the serial text written back into a field;
// - the settings-file reader, asked for a few section/key pairs with a buffer size the input picks;
// - the cookie manager, each input line a Set-cookie or Set-cookie2 value from a fixed host, then
//   the Cookie header for a request;
// - a header list made of the input lines: names, values with continuations, folding, replacing;
// - URLs (each line parsed, written back and parsed again, paths merged) and Internet dates.
// Nothing here may raise anything but a vor::Exception, and the date, settings and identify
// readers may raise nothing at all.
//
// Build: cmake --preset fuzz && cmake --build --preset fuzz; smoke run: ctest --preset fuzz. Fuzz
// longer (new inputs land in the first folder, not among the seeds):
// build/fuzz/text_parsers_fuzz -max_len=2048 build/fuzz/fuzz/text_parsers/corpus fuzz/corpus/text_parsers
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vor/core/exceptions.h"
#include "vor/diskinfo/identify.h"
#include "vor/net/cookies.h"
#include "vor/net/header_list.h"
#include "vor/net/internet_date.h"
#include "vor/net/uri.h"
#include "vor/platform/settings.h"
#include "vor/startup.h"

namespace {

using namespace vor;

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty() && lines.size() < 64) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

void Identify(std::string_view text) {
  TIdentifyBuffer block{};
  std::memcpy(block.data(), text.data(), std::min(text.size(), block.size()));
  (void)DecodeIdentify(block, false);
  (void)DecodeIdentify(block, true);
  SwapIdentifyStrings(block);
  (void)DecodeCapacity(block);
  (void)TrimIdentifyText(std::span<const uint8_t>(block).subspan(kModelOffset, kModelSize));
  uint8_t field[kSerialSize] = {};
  NormalizeSerial(text.substr(0, 64), field, sizeof field);
}

void Settings(std::string_view text) {
  const std::size_t bufferSize = text.empty() ? 0 : static_cast<uint8_t>(text.back());
  static constexpr std::string_view kKeys[][2] = {{"Net", "Port"}, {"", ""}, {"a", "b"}, {"Section", "Key"}};
  for (const auto& k : kKeys) (void)platform::ParseProfileString(text, k[0], k[1], "default", bufferSize);
}

void Cookies(const std::vector<std::string_view>& lines) {
  try {
    TIdCookieManager manager;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i % 2 == 0)
        manager.AddCookie(lines[i], "www.example.test");
      else
        manager.AddCookie2(lines[i], "www.example.test");
    }
    (void)manager.CookieHeaderFor(TIdURI("http://www.example.test/a/b/doc"), false);
    (void)manager.CookieHeaderFor(TIdURI("https://example.test/"), true);
    manager.CookieCollection()->RemoveExpired(0);
  } catch (const vor::Exception&) {
  }
}

void Headers(const std::vector<std::string_view>& lines) {
  try {
    TIdHeaderList h;
    for (auto line : lines) h.Add(std::string(line));
    for (int i = 0; i < h.Count(); ++i) {
      (void)h.Names(i);
      (void)h.GetValueFromLine(i);
      (void)h.FoldLine(h[i]);
    }
    (void)h.Values("Content-Length");
    (void)h.Extract("Set-Cookie");
    (void)h.Text();
    if (h.Count() > 0) {
      const std::string name = h.Names(0);
      if (!name.empty()) {
        h.SetValue(name, "replaced");
        h.SetValue(name, "");
      }
    }
  } catch (const vor::Exception&) {
  }
}

void Urls(const std::vector<std::string_view>& lines) {
  for (auto line : lines) {
    try {
      TIdURI uri(line);
      TIdURI again(uri.URI());
      (void)again.GetFullURI(false, false);
      (void)MergePath(uri.Path, line);
      (void)MergePath(line, "../x/./y");
    } catch (const vor::Exception&) {
    }
    TDateTime when = 0;
    (void)TryInternetStrToDateTime(line, when);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = (Startup(), true);
  (void)started;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Identify(text);
  Settings(text);
  const auto lines = Lines(text);
  Cookies(lines);
  Headers(lines);
  Urls(lines);
  return 0;
}
