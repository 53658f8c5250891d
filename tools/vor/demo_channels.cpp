// Demo section: remote calls end to end. Two sample servers run in-process on free loopback
// ports; a TRORemoteService hands out a proxy of the sample service over the HTTP channel and over
// the TCP channel, with compression and each encryption method; a fault-tolerant channel fails
// over when one server stops, and a probing pass enables it again when it returns; the service's
// operations are listed from the description the server sends.
#include <iomanip>
#include <ostream>
#include <sstream>

#include "SampleLibrary.h"
#include "sample/sample_server.h"
#include "tools/vor/commands.h"
#include "vor/channels/http_channel.h"
#include "vor/channels/remote_service.h"
#include "vor/channels/server_locator.h"
#include "vor/channels/tcp_channel.h"
#include "vor/crypto/encryption.h"
#include "vor/platform/clock.h"
#include "vor/platform/main_thread.h"
#include "vor/remoting/bin_message.h"

namespace vortool {
namespace {

using namespace vor;
using vorsample::ISampleService;

const char* MethodName(TROEncryptionMethod m) {
  switch (m) {
    case tetNone:
      return "none";
    case tetDES:
      return "DES";
    case tetBlowfish:
      return "Blowfish";
    case tetTwoFish:
      return "Twofish";
    case tetRijndael:
      return "Rijndael";
  }
  return "?";
}

// Calls through `service` with each encryption method; answers whether every call was right.
bool CallsOverChannel(std::ostream& out, TRORemoteService& service, TROBinMessage& message, const char* label) {
  bool ok = true;
  int32_t lastOriginal = 0, lastCompressed = 0;
  message.OnCompress = [&](int32_t original, int32_t compressed, int32_t) {
    lastOriginal = original;
    lastCompressed = compressed;
  };
  ComPtr<ISampleService> proxy = service.CreateProxy<ISampleService>();
  const TROEncryptionMethod methods[] = {tetNone, tetDES, tetBlowfish, tetTwoFish, tetRijndael};
  for (TROEncryptionMethod m : methods) {
    service.Channel()->Encryption()->EncryptionMethod = m;
    service.Channel()->Encryption()->UseCompression = m != tetNone;
    const uint32_t t0 = platform::GetTickCount();
    const int32_t sum = proxy->Sum(19, 23);
    std::unique_ptr<vorsample::PersonArray> people = proxy->MakePeople(300);
    vorsample::Person ann;
    ann.Name = "Ann";
    ann.Age = 41;
    ann.Favorite = vorsample::Blue;
    std::unique_ptr<vorsample::Person> echoed = proxy->EchoPerson(&ann);
    lastOriginal = lastCompressed = 0;
    const std::string text = proxy->EchoUtf8String(std::string(20000, 'z'));  // compressed on the way out
    const uint32_t ms = platform::GetTickCount() - t0;
    const bool right = sum == 42 && people && people->ElementCount() == 300 && echoed && echoed->Name == "Ann" &&
                       echoed->Favorite == vorsample::Blue && text.size() == 20000;
    ok = ok && right;
    out << "  " << label << " encryption " << std::left << std::setw(8) << MethodName(m) << std::right
        << " Sum(19, 23)=" << sum << ", MakePeople(300) -> " << (people ? people->ElementCount() : 0)
        << " people, EchoPerson ok, 20000-byte text compressed to " << lastCompressed << " bytes  (" << ms << " ms)"
        << (right ? "" : "  WRONG") << "\n";
  }
  service.Channel()->Encryption()->EncryptionMethod = tetNone;
  service.Channel()->Encryption()->UseCompression = false;
  message.OnCompress = nullptr;
  try {
    proxy->RaiseRegistered(42, "the answer is not allowed");
    ok = false;
  } catch (const vorsample::ESampleError& e) {
    out << "  " << label << " server exception: " << e.ClassName() << " (Code " << e.Code << "): " << e.Message()
        << "\n";
  }
  return ok;
}

}  // namespace

bool DemoChannels(std::ostream& out) {
  vorsample::RegisterClasses();
  struct Cleanup {
    ~Cleanup() { vorsample::UnregisterClasses(); }
  } cleanup;
  vorsample::TSampleServer serverA, serverB;
  serverA.Start();
  serverB.Start();
  out << "  sample servers: A " << serverA.HttpUrl() << " and tcp port " << serverA.TcpPort() << ", B tcp port "
      << serverB.TcpPort() << "\n";

  TComponent form;  // owns the components, as a host's form or data module would
  auto* message = new TROBinMessage(&form);
  auto* http = new TROHTTPChannel(&form);
  http->SetName("HTTPChannel");
  http->SetTargetURL(serverA.HttpUrl());
  auto* tcp = new TROTCPChannel(&form);
  tcp->SetName("TCPChannel");
  tcp->SetHost("127.0.0.1");
  tcp->SetPort(serverA.TcpPort());
  tcp->KeepAlive = true;
  auto* service = new TRORemoteService(&form);
  service->SetName("SampleService");
  service->SetServiceName(vorsample::ISampleService::ServiceName());
  service->SetMessage(message);

  bool ok = true;
  service->SetChannel(http);
  ok = CallsOverChannel(out, *service, *message, "HTTP") && ok;
  service->SetChannel(tcp);
  ok = CallsOverChannel(out, *service, *message, "TCP ") && ok;

  // The service's operations, from the description the server sends for "RODL".
  ComPtr<IROStrings> names;
  service->GetServiceMethods(names);
  out << "  " << vorsample::ISampleService::ServiceName() << " operations (" << names->Count()
      << ", BaseService's included):";
  for (int32_t i = 0; i < names->Count(); ++i) out << (i % 8 == 0 ? "\n    " : " ") << names->Get(i);
  out << "\n";
  ok = ok && names->Count() == 24;

  // Failover and probing: a fault-tolerant TCP channel with two locators.
  auto* ft = new TROTCPChannel(&form);
  ft->SetName("FaultTolerant");
  ft->DispatchOptions = TRODispatchOptions{doFaultTolerant};
  ft->SetHost("127.0.0.1");  // its own target is server A; the locators are the alternatives
  ft->SetPort(serverA.TcpPort());
  auto addLocator = [&](const char* name, uint16_t port) {
    auto* l = static_cast<TROServerLocator*>(ft->ServerLocators()->Add());
    l->SetName(name);
    l->SetHost("127.0.0.1");
    l->SetPort(port);
  };
  addLocator("A", serverA.TcpPort());
  addLocator("B", serverB.TcpPort());
  std::string assigned;
  ft->OnServerLocatorAssignment = [&](TROTransportChannel*, TROServerLocator* l, Exception* e) {
    std::string why = e ? e->Message() : std::string();
    for (char& c : why) {
      if (c == '\r' || c == '\n') c = ' ';
    }
    assigned = "locator " + l->Name() + (e ? " after \"" + why + "\"" : "");
  };
  ft->OnAfterProbingServers = [&](TROTransportChannel*, int probed, int enabled, int disabled) {
    out << "    probing pass: " << probed << " probed, " << enabled << " re-enabled, " << disabled << " disabled\n";
  };
  service->SetChannel(ft);
  ComPtr<ISampleService> proxy = service->CreateProxy<ISampleService>();
  const int32_t first = proxy->Sum(1, 1);
  out << "  fault-tolerant TCP channel, target server A, locators A and B: Sum(1, 1)=" << first << "\n";
  serverA.Stop();
  out << "    server A stopped\n";
  const int64_t bBefore = serverB.RequestCount();
  const int32_t second = proxy->Sum(2, 2);
  out << "    Sum(2, 2)=" << second << " failed over to " << assigned << "; locators now:\n";
  for (int i = 0; i < ft->ServerLocators()->Count(); ++i) {
    out << "      " << ft->ServerLocators()->ItemAs<TROServerLocator>(i)->DisplayText() << "\n";
  }
  ok = ok && first == 2 && second == 4 && serverB.RequestCount() == bBefore + 1 &&
       assigned.rfind("locator B", 0) == 0 && !ft->ServerLocators()->ItemAs<TROServerLocator>(0)->Enabled();
  serverA.Start();
  out << "    server A back on tcp port " << serverA.TcpPort() << "\n";
  // Background probing: a timer thread every 100 ms; the passes run in this (the main) thread,
  // which pumps the main-thread queue while it waits, as a host's message loop would.
  ft->SetProbeFrequency(100);
  ft->SetProbeServers(true);
  const uint32_t t0 = platform::GetTickCount();
  while (!ft->ServerLocators()->ItemAs<TROServerLocator>(0)->Enabled() && platform::GetTickCount() - t0 < 5000) {
    platform::CheckSynchronize(20);
  }
  ft->SetProbeServers(false);
  const bool aEnabled = ft->ServerLocators()->ItemAs<TROServerLocator>(0)->Enabled();
  out << "    locator A is " << (aEnabled ? "enabled" : "still disabled") << " again after "
      << (platform::GetTickCount() - t0) << " ms\n";
  ok = ok && aEnabled;

  proxy.Reset();
  serverA.Stop();
  serverB.Stop();
  out << "  servers stopped: A served " << serverA.RequestCount() << " requests, B " << serverB.RequestCount() << "\n";
  return ok;
}

}  // namespace vortool
