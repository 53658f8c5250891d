// A program outside the tree, built against the installed library: a request written and read back
// through the binary message, compressed (the library's zlib dependency reaches the program).
#include <iostream>
#include <string>

#include "vor/core/stream.h"
#include "vor/core/typeinfo.h"
#include "vor/core/types.h"
#include "vor/remoting/bin_message.h"
#include "vor/startup.h"

int main() {
  vor::StartupGuard library;
  vor::TROBinMessage writer;
  writer.UseCompression = true;
  writer.InitializeRequest(nullptr, "Shop", "OrderService", "PlaceOrder");
  const int32_t count = 42;
  const vor::UTF8String note(5000, 'n');
  writer.WriteParameter("Count", vor::TypeInfoOf<int32_t>(), &count, {});
  writer.WriteParameter("Note", vor::TypeInfoOf<vor::UTF8String>(), &note, {});
  writer.Finalize();
  vor::TMemoryStream wire;
  writer.WriteToStream(wire);

  vor::TROBinMessage reader;
  reader.ReadFromStream(wire);
  int32_t count_read = 0;
  vor::UTF8String note_read;
  reader.ReadParameter("Count", vor::TypeInfoOf<int32_t>(), &count_read, {});
  reader.ReadParameter("Note", vor::TypeInfoOf<vor::UTF8String>(), &note_read, {});
  const bool ok = reader.LastMessageCompressed() && wire.Size() < 1000 && reader.GetInterfaceName() == "OrderService" &&
                  reader.GetMessageName() == "PlaceOrder" && count_read == 42 && note_read == note;
  std::cout << (ok ? "message round trip: ok" : "message round trip: FAILED") << " (" << wire.Size()
            << " bytes on the wire)\n";
  return ok ? 0 : 1;
}
