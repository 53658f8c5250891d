// Packs or unpacks one file with the library's payload encryption, for the Python peer
// (peer_check.py) to compare against.
//   payload_driver pack <method 0-4> <key text> <compress 0|1> <in> <out>
//   payload_driver unpack <key text> <in> <out>
// Options before the verb: --skip N starts reading the input at byte N; --prefix N puts N bytes
// 'P' into the output stream first and leaves its position at their end.
// On failure: exit code 2 and "<exception class>: <message>" on stderr.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "vor/core/exceptions.h"
#include "vor/core/stream.h"
#include "vor/crypto/encryption.h"

int main(int argc, char** argv) {
  int64_t skip = 0, prefix = 0;
  while (argc > 2 && (std::string(argv[1]) == "--skip" || std::string(argv[1]) == "--prefix")) {
    (std::string(argv[1]) == "--skip" ? skip : prefix) = std::atoll(argv[2]);
    argc -= 2;
    argv += 2;
  }
  const std::string verb = argc > 1 ? argv[1] : "";
  try {
    vor::TMemoryStream source, dest;
    dest.LoadFromString(std::string(static_cast<std::size_t>(prefix), 'P'));
    dest.SetPosition(prefix);
    if (verb == "pack" && argc == 7) {
      source.LoadFromFile(argv[5]);
      source.SetPosition(skip);
      vor::PackPayload(source, dest, argv[3], std::string(argv[4]) == "1",
                       static_cast<vor::TROEncryptionMethod>(std::atoi(argv[2])));
      dest.SaveToFile(argv[6]);
    } else if (verb == "unpack" && argc == 5) {
      source.LoadFromFile(argv[3]);
      source.SetPosition(skip);
      vor::UnpackPayload(source, dest, argv[2]);
      dest.SaveToFile(argv[4]);
    } else {
      std::cerr << "usage: payload_driver pack <method> <key> <compress 0|1> <in> <out>\n"
                   "       payload_driver unpack <key> <in> <out>\n";
      return 64;
    }
  } catch (const vor::Exception& e) {
    std::cerr << e.ClassName() << ": " << e.Message() << "\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "std::exception: " << e.what() << "\n";
    return 3;
  }
  return 0;
}
