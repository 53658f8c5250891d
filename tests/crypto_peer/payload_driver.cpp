// Packs or unpacks one file with the library's payload encryption, for the Python peer
// (peer_check.py) to compare against.
//   payload_driver pack <method 0-4> <key text> <compress 0|1> <in> <out>
//   payload_driver unpack <key text> <in> <out>
// On failure: exit code 2 and "<exception class>: <message>" on stderr.
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "vor/core/exceptions.h"
#include "vor/core/stream.h"
#include "vor/crypto/encryption.h"

int main(int argc, char** argv) {
  const std::string verb = argc > 1 ? argv[1] : "";
  try {
    vor::TMemoryStream source, dest;
    if (verb == "pack" && argc == 7) {
      source.LoadFromFile(argv[5]);
      vor::PackPayload(source, dest, argv[3], std::string(argv[4]) == "1",
                       static_cast<vor::TROEncryptionMethod>(std::atoi(argv[2])));
      dest.SaveToFile(argv[6]);
    } else if (verb == "unpack" && argc == 5) {
      source.LoadFromFile(argv[3]);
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
