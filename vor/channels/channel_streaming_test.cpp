// Channels in the component text form: what is saved, that loading gives the same channel back,
// and that probing waits until loading has finished.
#include <gtest/gtest.h>

#include <string>

#include "vor/channels/channel_test_util.h"
#include "vor/channels/remote_service.h"
#include "vor/channels/thread_timer.h"
#include "vor/core/streaming.h"

namespace {

using namespace vor;
using namespace vortest;

// Each channel class must be both in the list ChannelClasses gives and resolvable by name through
// GetClass, which turns the class names in object lines into classes.
TEST(ChannelStreaming, StartUpRegistersTheChannelClasses) {
  const auto classes = ChannelClasses();
  EXPECT_NE(std::find(classes.begin(), classes.end(), &TROHTTPChannel::StaticClass()), classes.end());
  EXPECT_NE(std::find(classes.begin(), classes.end(), &TROTCPChannel::StaticClass()), classes.end());
  EXPECT_EQ(GetClass("TROHTTPChannel"), &TROHTTPChannel::StaticClass());
  EXPECT_EQ(GetClass("TROTCPChannel"), &TROTCPChannel::StaticClass());
  EXPECT_EQ(GetClass("TRORemoteService"), &TRORemoteService::StaticClass());
}

TEST(ChannelStreaming, AnHTTPChannelSavesItsSettingsAndLoadsThemBack) {
  TROHTTPChannel channel;
  channel.SetName("Web");
  channel.SetTargetURL("http://a.example/bin");
  channel.KeepAlive = true;
  channel.DispatchOptions = {doFaultTolerant};
  channel.SetProbeFrequency(5000);
  channel.SetSynchronizedProbing(false);
  channel.Encryption()->EncryptionMethod = tetRijndael;
  channel.Encryption()->EncryptionSendKey = "0011";
  channel.Http()->ReadTimeout = 7000;
  channel.Http()->ConnectTimeout = 3000;
  // Add takes host, port and name. This locator is saved disabled and is still probed while
  // disabled.
  TROServerLocator* l = channel.ServerLocators()->Add("b.example", 8080, "Backup");
  l->SetHTTPDispatcher("bin");
  l->SetEnabled(false);
  l->ProbingOptions = {poProbeWhenDisabled};
  // Only this third locator's load-balancing flag is changed, and the reload checks it by index.
  channel.ServerLocators()->Add("c.example", 0, "Third")->LoadBalancingServer = false;
  // A probe makes the probing twin; it is not part of the saved settings.
  channel.ProbeServer(l);
  ASSERT_NE(channel.ProbeChannel(), nullptr);

  const std::string text = ComponentToText(channel);
  for (const char* line :
       {"object Web: TROHTTPChannel", "  Encryption.EncryptionMethod = tetRijndael",
        "  Encryption.EncryptionSendKey = '0011'", "  DispatchOptions = [doFaultTolerant]", "  ProbeFrequency = 5000",
        "  SynchronizedProbing = False", "  NetClient.ReadTimeout = 7000", "  NetClient.ConnectTimeout = 3000",
        "  TargetURL = 'http://a.example/bin'", "  KeepAlive = True", "      Name = 'Backup'", "      Enabled = False",
        "      ProbingOptions = [poProbeWhenDisabled]", "      LoadBalancingServer = False"}) {
    EXPECT_NE(text.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << text;
  }
  // The probe created an internal client and a twin channel, and neither may appear in the text.
  EXPECT_EQ(text.find("object InternalNetClient"), std::string::npos) << text;
  // rfind of "object " returning 0 means the opening line holds the only occurrence, so no nested
  // object was written.
  EXPECT_EQ(text.rfind("object "), 0u) << text;  // no nested objects
  // ProbeServers was never switched on in this test, and it is not written.
  EXPECT_EQ(text.find("ProbeServers"), std::string::npos) << text;

  // No registry is passed because no events are set, so the text has no handler names to resolve.
  std::unique_ptr<TComponent> loaded = CreateComponentFromText(text);
  auto* copy = loaded->As<TROHTTPChannel>();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->TargetURL(), "http://a.example/bin");
  EXPECT_TRUE(copy->KeepAlive);
  EXPECT_EQ(copy->Http()->ReadTimeout, 7000);
  EXPECT_EQ(copy->Http()->ConnectTimeout, 3000);
  EXPECT_EQ(copy->Encryption()->EncryptionMethod, tetRijndael);
  // ASSERT keeps the indexed reads below in range.
  ASSERT_EQ(copy->ServerLocators()->Count(), 2);
  EXPECT_EQ(copy->ServerLocators()->Items(0)->DisplayText(), l->DisplayText());
  EXPECT_FALSE(copy->ServerLocators()->Items(1)->LoadBalancingServer);
  // Saving the loaded copy reproduces the text exactly, which also checks property order and
  // formatting.
  EXPECT_EQ(ComponentToText(*copy), text);
}

// Host and Port are written as the channel's own properties, and on load the host is read back
// from its network client.
TEST(ChannelStreaming, ATCPChannelKeepsHostAndPortInItsClient) {
  TROTCPChannel channel;
  channel.SetHost("t.example");
  channel.SetPort(9999);
  channel.DisableNagle = true;
  const std::string text = ComponentToText(channel);
  EXPECT_NE(text.find("  Host = 't.example'\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  Port = 9999\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  DisableNagle = True\n"), std::string::npos) << text;
  TROTCPChannel copy;
  TextToComponent(text, copy);
  EXPECT_EQ(copy.NetClient()->Host(), "t.example");
  EXPECT_EQ(copy.Port(), 9999);
  EXPECT_TRUE(copy.DisableNagle);
}

// Records the probing state at the moment loading finishes.
class TLoadWatchChannel : public TROHTTPChannel {
  // Loaded runs when loading ends. Recording before the base Loaded captures the state before the
  // base acts on ProbeServers; the destructor stops the probing this starts before the channel
  // goes away.
  VOR_CLASS(TLoadWatchChannel, TROHTTPChannel)
  using TROHTTPChannel::TROHTTPChannel;
  ~TLoadWatchChannel() override { StopProbing(); }
  // Starts true, so the test passes only if Loaded ran and found no timer.
  bool timerBeforeLoaded = true;
  bool loadedValue = false;
  void Loaded() override {
    timerBeforeLoaded = ProbeTimer() != nullptr;
    loadedValue = LoadedProbeServers();
    TROHTTPChannel::Loaded();
  }
};

// ProbeServers is listed before the locators. The timer must still not exist until Loaded, and it
// must then run at the loaded frequency.
TEST(ChannelStreaming, ProbingStartsOnlyOnceLoadingHasFinished) {
  TLoadWatchChannel channel;
  TextToComponent(
      "object TLoadWatchChannel\n"
      "  ProbeServers = True\n"
      "  ProbeFrequency = 100000\n"
      "  ServerLocators = <\n"
      "    item\n"
      "      Host = 'x'\n"
      "    end>\n"
      "end\n",
      channel);
  EXPECT_FALSE(channel.timerBeforeLoaded);
  // The value from the text is already readable inside Loaded, before the base Loaded acts on it.
  EXPECT_TRUE(channel.loadedValue);
  EXPECT_TRUE(channel.ProbeServers());
  ASSERT_NE(channel.ProbeTimer(), nullptr);
  EXPECT_EQ(channel.ProbeTimer()->Interval(), 100000);
  EXPECT_NE(ComponentToText(channel).find("  ProbeServers = True\n"), std::string::npos);
}

TEST(ChannelStreaming, ALocatorSavedDisabledLoadsDisabledInAnyPropertyOrder) {
  // Settings written by other tools may list Enabled before Host.
  for (const char* lines : {"      Enabled = False\n      Host = 'x'\n      Port = 8\n",
                            "      Host = 'x'\n      Port = 8\n      Enabled = False\n"}) {
    TROTCPChannel channel;
    // The second item has only a Host. It shows that Enabled defaults to true and that the first
    // item's setting does not carry over.
    TextToComponent(std::string("object TROTCPChannel\n  ServerLocators = <\n    item\n") + lines +
                        "    end\n    item\n      Host = 'y'\n    end>\nend\n",
                    channel);
    ASSERT_EQ(channel.ServerLocators()->Count(), 2) << lines;
    // In either order, the first locator ends up disabled and keeps its port.
    EXPECT_FALSE(channel.ServerLocators()->Items(0)->Enabled()) << lines;
    EXPECT_EQ(channel.ServerLocators()->Items(0)->Port(), 8) << lines;
    EXPECT_TRUE(channel.ServerLocators()->Items(1)->Enabled()) << lines;
  }
}

}  // namespace
