// The sample server answers the generated-style proxy over real loopback sockets, for every data
// type, before any transport channel is involved: a small in-process channel forwards each
// request as a TCP frame (or an HTTP post) and hands the reply back.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "SampleLibrary.h"
#include "sample/sample_server.h"
#include "vor/channels/remote_service.h"
#include "vor/channels/tcp_channel.h"
#include "vor/crypto/encryption.h"
#include "vor/net/exceptions.h"
#include "vor/net/http.h"
#include "vor/net/tcp_client.h"
#include "vor/platform/xml.h"
#include "vor/remoting/bin_message.h"
#include "vor/remoting/binary_stream.h"
#include "vor/remoting/inprocess_channel.h"
#include "vor/remoting/rodl_library.h"
#include "vor/remoting/xml_node.h"

namespace vorsample {
namespace {

using namespace vor;

class SampleServer : public testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterClasses(); }
  static void TearDownTestSuite() { UnregisterClasses(); }

  void SetUp() override {
    server_.Start();
    client_.SetHost("127.0.0.1");
    client_.SetPort(server_.TcpPort());
    client_.ReadTimeout = 5000;
    channel_.OnRequest = [this](TStream& request, TStream& reply) {
      TMemoryStream wire;
      TStream* send = &request;
      if (encryption_.EncryptionMethod != tetNone) {
        request.SetPosition(0);
        encryption_.EncodeStream(request, wire);
        send = &wire;
      }
      if (!client_.Connected()) client_.Connect();
      send->SetPosition(0);
      client_.WriteStreamData(*send, true, true);
      TMemoryStream received;
      client_.ReadStreamData(received);
      received.SetPosition(0);
      encryption_.DecodeStream(received, reply);
    };
    proxy_ = ComPtr<ISampleService>::QueryFrom(
        static_cast<TROProxy*>(new TSampleService_Proxy(ComPtr<IROMessage>(&message_), ComPtr<IROChannel>(&channel_))));
  }
  void TearDown() override {
    proxy_.Reset();
    if (client_.Connected()) client_.Disconnect();
    server_.Stop();
  }

  // A proxy calling the server over a real TCP channel; the message, channel and service belong to
  // `owner`.
  ComPtr<ISampleService> TcpProxy(TComponent& owner, TROBinMessage*& message, TROTCPChannel*& channel) {
    message = new TROBinMessage(&owner);
    channel = new TROTCPChannel(&owner);
    auto* service = new TRORemoteService(&owner);
    channel->SetHost("127.0.0.1");
    channel->SetPort(server_.TcpPort());
    service->SetMessage(message);
    service->SetChannel(channel);
    return service->CreateProxy<ISampleService>();
  }

  TSampleServer server_;
  TIdTCPClient client_;
  TROEncryption encryption_;
  TROBinMessage message_;
  TROInProcessChannel channel_;
  ComPtr<ISampleService> proxy_;
};

TEST_F(SampleServer, EveryDataTypeRoundTrips) {
  EXPECT_EQ(proxy_->Ping(), "pong");
  EXPECT_EQ(proxy_->Sum(2, 40), 42);
  EXPECT_EQ(proxy_->EchoInt64(int64_t{1} << 62), int64_t{1} << 62);
  EXPECT_EQ(proxy_->EchoDouble(-0.125), -0.125);
  EXPECT_EQ(proxy_->EchoCurrency(Currency::FromScaled(123456789)).Scaled, 123456789);
  EXPECT_EQ(proxy_->EchoDateTime(TDateTime(45000.75)).Value, 45000.75);
  EXPECT_EQ(proxy_->EchoAnsiString("ansi"), "ansi");
  EXPECT_EQ(proxy_->EchoUtf8String("\xC3\xA9t\xC3\xA9"), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(proxy_->EchoWideString(u"wide \u20AC"), u"wide \u20AC");
  EXPECT_TRUE(proxy_->EchoBoolean(true));
  EXPECT_TRUE(proxy_->EchoVariant(Variant(int32_t{7})) == Variant(int32_t{7}));
  EXPECT_EQ(proxy_->EchoGuid(Guid("{6D2B9C41-0E7F-4A38-B5C2-91A4E3F70D16}")), "{6D2B9C41-0E7F-4A38-B5C2-91A4E3F70D16}");
  EXPECT_EQ(proxy_->EchoDecimal(Decimal(Variant("-12.50"))).ToBytes().size(), 16u);
  EXPECT_EQ(proxy_->EchoColor(Blue), Blue);

  auto xml = LoadXMLNode("<a x=\"1\"><b/></a>");
  ComPtr<IXMLNode> back = proxy_->EchoXml(xml);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->GetNodeName(), u"a");

  TROBinaryMemoryStream bin;
  bin.WriteString(std::string(100000, 'b'));
  auto binBack = proxy_->EchoBinary(&bin);
  ASSERT_TRUE(binBack);
  EXPECT_EQ(binBack->Size(), 100000);

  Person person;
  person.Name = "Ann";
  person.Age = 33;
  person.Favorite = Green;
  person.Tags = std::make_unique<IntegerArray>();
  person.Tags->Add(1);
  person.Tags->Add(2);
  auto personBack = proxy_->EchoPerson(&person);
  ASSERT_TRUE(personBack);
  EXPECT_EQ(personBack->Name, "Ann");
  EXPECT_EQ(personBack->Favorite, Green);
  ASSERT_TRUE(personBack->Tags);
  EXPECT_EQ((*personBack->Tags)[1], 2);
  EXPECT_EQ(proxy_->EchoPerson(nullptr), nullptr);

  auto people = proxy_->MakePeople(300);
  ASSERT_TRUE(people);
  EXPECT_EQ(people->ElementCount(), 300);
  EXPECT_EQ((*people)[299]->Name, "Person 299");

  UTF8String a = "left", b = "right";
  proxy_->Swap(a, b);
  EXPECT_EQ(a, "right");
  EXPECT_EQ(b, "left");
  int32_t rem = 0;
  EXPECT_EQ(proxy_->Divide(17, 5, rem), 3);
  EXPECT_EQ(rem, 2);
  EXPECT_EQ(proxy_->Slow(20), 20);
  EXPECT_EQ(server_.ConnectionCount(), 1);  // one kept connection served everything
}

TEST_F(SampleServer, ServerExceptionsRegisteredAndNot) {
  try {
    proxy_->RaiseRegistered(7, "seven");
    FAIL();
  } catch (const ESampleError& e) {
    EXPECT_EQ(e.Code, 7);
    EXPECT_EQ(e.Message(), "An exception was raised on the server: seven");
  }
  try {
    proxy_->RaiseUnregistered("boom");
    FAIL();
  } catch (const EROUnregisteredServerException& e) {
    EXPECT_EQ(e.Message(), "An exception of type ESampleFailure was raised on the server: boom");
  }
  int32_t rem = 0;
  EXPECT_THROW(proxy_->Divide(1, 0, rem), ESampleError);
  EXPECT_EQ(proxy_->Sum(1, 1), 2);  // the connection is still good
}

TEST_F(SampleServer, EncipheredAndCompressedPayloads) {
  const TROEncryptionMethod methods[] = {tetDES, tetBlowfish, tetTwoFish, tetRijndael};
  for (TROEncryptionMethod m : methods) {
    SCOPED_TRACE(static_cast<int>(m));
    encryption_.EncryptionMethod = m;
    encryption_.UseCompression = m == tetRijndael;
    EXPECT_EQ(proxy_->EchoUtf8String(std::string(5000, 'x')).size(), 5000u);
  }
  EXPECT_EQ(server_.EncryptedCount(), 4);
  // A client with other keys cannot be understood; the reply says so instead of hanging.
  encryption_.EncryptionSendKey = "00112233445566778899AABBCCDDEEFF";
  EXPECT_THROW(proxy_->Sum(1, 2), Exception);
}

TEST_F(SampleServer, ProbeAndDescriptionOverHttp) {
  TIdHTTP http;
  auto post = [&](const std::string& body, TMemoryStream& reply) {
    TMemoryStream request;
    request.WriteString(body);
    request.SetPosition(0);
    http.Post(server_.HttpUrl(), request, reply);
  };
  TMemoryStream probe;
  post("PROBE", probe);
  EXPECT_EQ(probe.View(), "PROBEDOK");
  TMemoryStream rodl;
  post("RODL", rodl);
  auto lib = ReadRODLLibrary(rodl);
  ASSERT_NE(lib->FindService(ISampleService::ServiceName()), nullptr);
  EXPECT_EQ(lib->ServiceOperationNames(ISampleService::ServiceName()).back(), "Ping");  // inherited from BaseService
  TMemoryStream garbage;
  try {
    post("not a message", garbage);
    FAIL();
  } catch (const EIdHTTPProtocolException& e) {
    EXPECT_EQ(e.ErrorCode, 500);  // an exception reply travels as a 500
  }
}

TEST_F(SampleServer, RestartsOnTheSamePort) {
  const uint16_t port = server_.TcpPort();
  EXPECT_EQ(proxy_->Sum(1, 2), 3);
  client_.Disconnect();
  server_.Stop();
  EXPECT_THROW(proxy_->Sum(1, 2), Exception);  // down: refused
  server_.Start();
  EXPECT_EQ(server_.TcpPort(), port);
  EXPECT_EQ(proxy_->Sum(2, 2), 4);
}

// Connections that end at once, on both listeners together: each accept loop also reaps the
// other's finished connections, which must never find one whose thread is not set up yet.
TEST_F(SampleServer, SurvivesConnectionsThatEndAtOnceOnBothListeners) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 40;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    const uint16_t port = t % 2 ? server_.TcpPort() : server_.HttpPort();
    threads.emplace_back([port, &failures] {
      for (int i = 0; i < kPerThread; ++i) {
        try {
          TIdTCPClient c;
          c.SetHost("127.0.0.1");
          c.SetPort(port);
          c.Connect();
          c.Disconnect();
        } catch (const Exception&) {
          ++failures;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(proxy_->Sum(20, 22), 42);
}

// Many calls on one kept-alive TCP channel, small ones and compressed binaries between them: every
// call answers right over the one connection. Under the sanitizer builds this is also the check
// that a call leaves nothing behind (the leak checker runs at exit).
TEST_F(SampleServer, ManyCallsOnOneKeptAliveTcpChannel) {
  TComponent owner;
  TROBinMessage* message = nullptr;
  TROTCPChannel* channel = nullptr;
  ComPtr<ISampleService> proxy = TcpProxy(owner, message, channel);
  channel->KeepAlive = true;
  const int64_t connectionsBefore = server_.ConnectionCount();
  int wrong = 0;
  for (int32_t i = 0; i < 3000; ++i) {
    if (proxy->Sum(i, 7) != i + 7) ++wrong;
    if (i % 500 == 0) {
      TROBinaryMemoryStream payload;
      payload.LoadFromString(std::string(20000 + i, static_cast<char>('a' + i % 26)));
      const std::unique_ptr<TROBinaryMemoryStream> echoed = proxy->EchoBinary(&payload);
      ASSERT_TRUE(echoed);
      EXPECT_EQ(echoed->View(), payload.View());
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(server_.ConnectionCount() - connectionsBefore, 1);
  proxy.Reset();
}

// Large binaries travel whole both ways over the TCP channel, with the request's body handed to
// the request bytes and the result taken out of the reply's block: around the size from which a
// binary is taken rather than copied, with and without compression.
TEST_F(SampleServer, LargeBinariesRoundTripWholeOverTheTcpChannel) {
  TComponent owner;
  TROBinMessage* message = nullptr;
  TROTCPChannel* channel = nullptr;
  ComPtr<ISampleService> proxy = TcpProxy(owner, message, channel);
  for (const bool compress : {false, true}) {
    message->UseCompression = compress;
    for (const int32_t size :
         {TROBinMessage::kTakeBinaryFrom - 1, TROBinMessage::kTakeBinaryFrom, 3 * 1024 * 1024 + 3}) {
      SCOPED_TRACE(testing::Message() << "compress " << compress << ", " << size << " bytes");
      TROBinaryMemoryStream payload;
      payload.SetSize(size);
      uint32_t x = static_cast<uint32_t>(size);
      for (int32_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        payload.Memory()[i] = static_cast<uint8_t>((i & 64) ? x >> 24 : i % 5);
      }
      const std::unique_ptr<TROBinaryMemoryStream> echoed = proxy->EchoBinary(&payload);
      ASSERT_TRUE(echoed);
      EXPECT_EQ(echoed->Position(), 0);
      EXPECT_TRUE(echoed->View() == payload.View());
      EXPECT_EQ(message->Body(), nullptr);
    }
  }
  proxy.Reset();
}

}  // namespace
}  // namespace vorsample
