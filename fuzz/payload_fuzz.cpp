// libFuzzer target: an encoded payload as it arrives from a peer, decoded by UnpackPayload.
//
// The first byte picks the shape: bits 0-1 the key text (default, a short key, a long key, a text
// that is not hexadecimal), bits 2-4 the framing. Raw framing hands the rest over as it is; the
// others put the marker and header in front (compressed and/or enciphered with method 1..4), and
// an enciphered body is first enciphered with the same key, so that the decoder's inner layers
// (the announced length and the zlib stream) see the fuzzer's bytes after deciphering.
// Any outcome but a decoded stream or a vor::Exception is a bug.
//
// Build: cmake --preset fuzz && cmake --build --preset fuzz; smoke run: ctest --preset fuzz. Fuzz
// longer (new inputs land in the first folder, not among the seeds):
// build/fuzz/payload_fuzz -max_len=4096 build/fuzz/fuzz/payload/corpus fuzz/corpus/payload
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "vor/core/exceptions.h"
#include "vor/core/stream.h"
#include "vor/crypto/encryption.h"
#include "vor/startup.h"

namespace {

using namespace vor;

std::string Le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = (Startup(), true);
  (void)started;
  if (size < 1) return 0;
  const uint8_t options = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  static constexpr std::string_view kKeys[] = {"", "0123456789ABCDEF", kDefaultCryptoKey, "12 zz"};
  const std::string_view key = kKeys[options & 3];
  const int framing = (options >> 2) & 7;  // 0 raw, 1 compressed, 2..5 enciphered with method 1..4, 6..7 both
  std::string encoded;
  try {
    if (framing == 0) {
      encoded = std::string(rest);
    } else if (framing == 1) {
      encoded = std::string(kPayloadMarker) + Le32(1) + std::string(rest);
    } else {
      const bool compressed = framing >= 6;
      const int method = compressed ? 1 + ((options >> 5) & 3) : framing - 1;
      TMemoryStream plain, enciphered;
      plain.LoadFromString(rest);
      CipherFor(method, key)->EncryptRest(plain, enciphered);
      encoded = std::string(kPayloadMarker) + Le32(compressed ? 3 : 2) + Le32(static_cast<uint32_t>(method)) +
                enciphered.ReadAllFromStart();
    }
  } catch (const vor::Exception&) {
    return 0;  // a key text the cipher refuses
  }
  TMemoryStream source, dest;
  source.LoadFromString(encoded);
  try {
    UnpackPayload(source, dest, key);
  } catch (const vor::Exception&) {
  }
  return 0;
}
