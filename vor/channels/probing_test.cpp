// Server probing: one pass over the locators, the probing twin, the timer thread and the ways it is
// stopped. These tests also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "vor/channels/channel_test_util.h"
#include "vor/channels/thread_timer.h"
#include "vor/platform/clock.h"
#include "vor/platform/thread.h"

namespace {

using namespace vor;
using namespace vortest;

// Runs each probing test once per server protocol, Http and Tcp. It records the order of the
// probing events in log and the locators whose enabled state changed in changes.
class ProbePassTest : public ::testing::TestWithParam<ServerProtocol> {
 protected:
  void SetUp() override {
    channel = MakeChannel(GetParam());
    channel->OnBeforeProbingServers = [this](TROTransportChannel*) { log.push_back("begin"); };
    // Checks that the channel is not busy while a locator is being probed.
    channel->OnBeforeProbingServer = [this](TROTransportChannel* sender, TROServerLocator* l) {
      EXPECT_FALSE(sender->Busy());
      log.push_back("probe " + l->Name());
    };
    channel->OnAfterProbingServer = [this](TROTransportChannel*, TROServerLocator* l, bool failed) {
      log.push_back(l->Name() + (failed ? " failed" : " ok"));
    };
    channel->OnAfterProbingServers = [this](TROTransportChannel*, int probed, int enabled, int disabled) {
      log.push_back("end " + std::to_string(probed) + "/" + std::to_string(enabled) + "/" + std::to_string(disabled));
    };
  }
  // Adds a locator for the port and records each later change of its enabled state.
  TROServerLocator* Add(int port, const std::string& name) {
    TROServerLocator* l = AddLocator(*channel, port, name);
    l->OnEnabledChanged = [this](TROServerLocator* s) { changes.push_back(s->Name()); };
    return l;
  }

  std::unique_ptr<TROCustomSocketChannel> channel;
  std::vector<std::string> log;
  std::vector<std::string> changes;
};

// One pass applies each locator's ProbingOptions. It probes, enables or disables locators by the
// outcome, and reports counts.
TEST_P(ProbePassTest, OnePassProbesByTheOptionsAndCountsOutcomes) {
  TestServer up1(GetParam(), "up1");
  TestServer up2(GetParam(), "up2");
  TestServer lower(GetParam(), "lower");
  // This server answers the probe in lower case, which the channel does not accept as success.
  lower.LowercaseProbe = true;
  // No server listens on this port, so each locator that uses it fails when probed.
  const int down = UnusedPort();
  Add(up1.Port(), "A");                        // alive, stays enabled
  Add(down, "B");                              // dead: disabled
  Add(up2.Port(), "C")->SetEnabled(false);     // alive again: enabled
  TROServerLocator* d = Add(up2.Port(), "D");  // disabled, not probed
  d->SetEnabled(false);
  d->ProbingOptions = {poProbeWhenEnabled};
  Add(down, "E")->ProbingOptions = {};                     // not counted at all
  Add(lower.Port(), "F");                                  // "probedok" is no success
  Add(down, "G")->ProbingOptions = {poProbeWhenEnabled};   // fails, but stays enabled
  Add(down, "H")->ProbingOptions = {poProbeWhenDisabled};  // enabled: counted, not probed
  // The SetEnabled(false) calls during setup already fired change events for C and D; these are
  // dropped so only the pass's changes are compared.
  changes.clear();

  channel->ProbeAllServers();
  EXPECT_EQ(log, (std::vector<std::string>{"begin", "probe A", "A ok", "probe B", "B failed", "probe C", "C ok",
                                           "probe F", "F failed", "probe G", "G failed", "end 7/1/3"}));
  // Only three locators change state: B and F are switched off and C is switched on. G fails but
  // stays enabled.
  EXPECT_EQ(changes, (std::vector<std::string>{"B", "C", "F"}));
  const TROServerLocatorCollection& l = *channel->ServerLocators();
  EXPECT_TRUE(l.Items(0)->Enabled());
  EXPECT_FALSE(l.Items(1)->Enabled());
  EXPECT_TRUE(l.Items(2)->Enabled());
  EXPECT_FALSE(l.Items(3)->Enabled());
  // Items(4), the locator E, is not checked; it was neither probed nor counted.
  EXPECT_FALSE(l.Items(5)->Enabled());
  EXPECT_TRUE(l.Items(6)->Enabled());
  EXPECT_TRUE(l.Items(7)->Enabled());
  // up1 received exactly one request, the probe.
  EXPECT_EQ(up1.Seen(), (std::vector<std::string>{"PROBE"}));

  // The twin is made once, of the channel's class, with nothing of the channel's but encryption.
  TROTransportChannel* twin = channel->ProbeChannel();
  // The first pass created the twin; the test checks it is of the channel's class and has no
  // locators.
  ASSERT_NE(twin, nullptr);
  EXPECT_EQ(twin->ClassType(), channel->ClassType());
  EXPECT_EQ(twin->ServerLocators()->Count(), 0);
  // A second pass reuses the same twin, and the channel is not busy afterwards.
  channel->ProbeAllServers();
  EXPECT_EQ(channel->ProbeChannel(), twin);
  EXPECT_FALSE(channel->Busy());
}

// Without locators a pass fires no event and creates no twin.
TEST_P(ProbePassTest, WithoutLocatorsNothingFires) {
  channel->ProbeAllServers();
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(channel->ProbeChannel(), nullptr);
}

// The twin copies the channel's encryption only when it is created. Later changes on the channel
// do not reach it, and a mismatch with the server makes the probe fail.
TEST_P(ProbePassTest, TheTwinKeepsTheEncryptionItWasMadeWith) {
  TestServer server(GetParam(), "S");
  server.SetEncryption(tetBlowfish);
  TROServerLocator* l = Add(server.Port(), "S");
  channel->Encryption()->EncryptionMethod = tetBlowfish;
  EXPECT_TRUE(channel->ProbeServer(l));
  channel->Encryption()->EncryptionMethod = tetNone;
  // The channel is now unencrypted, but the twin still uses Blowfish, so this probe succeeds
  // against the Blowfish server.
  EXPECT_TRUE(channel->ProbeServer(l));
  server.SetEncryption(tetNone);
  // Now the server is unencrypted and the twin is not, so the probe fails and the locator is
  // disabled.
  EXPECT_FALSE(channel->ProbeServer(l));
  EXPECT_FALSE(l->Enabled());
}

// An exception from OnBeforeProbingServer ends the pass and propagates. The locator is still
// reported as failed, but no end event fires and nothing is sent.
TEST_P(ProbePassTest, AFailingBeforeHandlerLeavesThePassButStillReports) {
  TestServer server(GetParam(), "S");
  Add(server.Port(), "S");
  channel->OnBeforeProbingServer = [](TROTransportChannel*, TROServerLocator*) { throw EROException("stop"); };
  ExpectRaise<EROException>([&] { channel->ProbeAllServers(); }, "stop");
  EXPECT_EQ(log, (std::vector<std::string>{"begin", "S failed"}));
  EXPECT_TRUE(server.Seen().empty());
}

INSTANTIATE_TEST_SUITE_P(Protocols, ProbePassTest, ::testing::Values(ServerProtocol::Http, ServerProtocol::Tcp),
                         ProtocolName);

// ---- the timer ----

class ProbingThreadTest : public ::testing::Test {
 protected:
  // Builds an HTTP channel with one live locator and one dead one. It probes at frequency 10 and
  // counts finished passes in passes, which is atomic because passes may run in the timer thread.
  std::unique_ptr<TROHTTPChannel> MakeProbingChannel(bool synchronized) {
    auto c = std::make_unique<TROHTTPChannel>();
    AddLocator(*c, server.Port(), "S");
    AddLocator(*c, UnusedPort(), "down");
    c->SetProbeFrequency(10);
    c->SetSynchronizedProbing(synchronized);
    c->OnAfterProbingServers = [this](TROTransportChannel*, int, int, int) { ++passes; };
    return c;
  }

  TestServer server{ServerProtocol::Http, "S"};
  std::atomic<int> passes{0};
};

// Without synchronization, passes run in the timer's own thread, and one timer serves repeated
// enabling.
TEST_F(ProbingThreadTest, PassesRunInTheTimerThreadWhenNotSynchronized) {
  auto channel = MakeProbingChannel(false);
  std::atomic<platform::ThreadId> passThread{0};
  channel->OnBeforeProbingServers = [&](TROTransportChannel*) { passThread = platform::CurrentThreadId(); };
  channel->SetProbeServers(true);
  TROThreadTimer* timer = channel->ProbeTimer();
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(channel->ProbeFrequency(), 10u);
  // Frequency 10 gives a timer interval of 100, and the timer is not synchronized.
  EXPECT_EQ(timer->Interval(), 100);
  EXPECT_FALSE(timer->Synchronized());
  // Enabling again while already on keeps the existing timer instead of starting a second thread.
  channel->SetProbeServers(true);
  EXPECT_EQ(channel->ProbeTimer(), timer);  // still one thread

  ASSERT_TRUE(PumpUntil([&] { return passes >= 2; }));
  EXPECT_NE(passThread.load(), platform::CurrentThreadId());
  channel->SetProbeServers(false);
  EXPECT_EQ(channel->ProbeTimer(), nullptr);
  const int after = passes;
  // Items(1), the locator on the unused port, was disabled by the passes.
  EXPECT_FALSE(channel->ServerLocators()->Items(1)->Enabled());
  channel.reset();
  // The sleep of 150 is longer than the interval of 100, so a leftover timer would have run
  // another pass by now.
  platform::Sleep(150);
  EXPECT_EQ(passes, after);
}

// Synchronized passes run their handlers in the test's own thread. Frequency and mode changes
// apply to a timer that is already running.
TEST_F(ProbingThreadTest, SynchronizedPassesRunInTheMainThread) {
  auto channel = MakeProbingChannel(true);
  std::vector<platform::ThreadId> threads;  // written in the main thread only
  channel->OnBeforeProbingServers = [&](TROTransportChannel*) { threads.push_back(platform::CurrentThreadId()); };
  channel->SetProbeServers(true);
  ASSERT_TRUE(PumpUntil([&] { return passes >= 2; }));
  channel->SetProbeServers(false);
  for (platform::ThreadId t : threads) EXPECT_EQ(t, platform::CurrentThreadId());
  // Frequency and mode changes reach a running timer.
  channel->SetProbeServers(true);
  // Frequency 250 shows up as an interval of 250 on the timer.
  channel->SetProbeFrequency(250);
  EXPECT_EQ(channel->ProbeTimer()->Interval(), 250);
  channel->SetSynchronizedProbing(false);
  EXPECT_FALSE(channel->ProbeTimer()->Synchronized());
  channel->SetProbeServers(false);
}

// Twelve rounds alternate synchronized and unsynchronized probing and wait (round / 2) * 40 ms,
// from 0 to 200. Rounds 0, 3, 6 and 9 switch probing off before destroying the channel; the rest
// only destroy it.
TEST_F(ProbingThreadTest, StoppingAndDestroyingRightAfterIsSafe) {
  for (int round = 0; round < 12; ++round) {
    const bool synchronized = round % 2 == 0;
    auto channel = MakeProbingChannel(synchronized);
    channel->SetProbeServers(true);
    // Sometimes stop at once, sometimes while a pass waits for the main thread (nobody pumps here)
    // or runs in the timer thread.
    platform::Sleep(static_cast<uint32_t>((round / 2) * 40));
    if (round % 3 == 0) channel->SetProbeServers(false);
    channel.reset();
  }
  // A pass that waited for the main thread was withdrawn with its timer: nothing is left to run.
  EXPECT_FALSE(platform::CheckSynchronize());
}

// A pass's own OnAfterProbingServers handler may switch probing off, in both modes. Afterwards the
// timer is gone.
TEST_F(ProbingThreadTest, APassMaySwitchProbingOffItself) {
  for (bool synchronized : {true, false}) {
    auto channel = MakeProbingChannel(synchronized);
    std::atomic<bool> switchedOff{false};
    TROHTTPChannel* raw = channel.get();
    channel->OnAfterProbingServers = [&](TROTransportChannel*, int, int, int) {
      raw->SetProbeServers(false);
      switchedOff = true;
    };
    channel->SetProbeServers(true);
    ASSERT_TRUE(PumpUntil([&] { return switchedOff.load(); })) << synchronized;
    EXPECT_EQ(channel->ProbeTimer(), nullptr);
    channel.reset();  // waits for the pass that switched probing off to end
  }
}

// The server stalls, so the probe blocks until the 300 ms read timeout. The channel is destroyed
// while that probe runs.
TEST_F(ProbingThreadTest, DestroyingTheChannelWaitsForAProbeInProgress) {
  server.SetMode(ServerMode::Stall);
  auto channel = MakeProbingChannel(false);
  channel->Http()->ReadTimeout = 300;  // probes wait as long as the channel's calls do
  std::atomic<bool> probing{false};
  channel->OnBeforeProbingServer = [&](TROTransportChannel*, TROServerLocator*) { probing = true; };
  channel->SetProbeServers(true);
  ASSERT_TRUE(PumpUntil([&] { return probing.load(); }));
  channel.reset();
}

// With only the live locator left, a refusing server gets it disabled ("1/0/1"). Once the server
// accepts again, the locator is enabled ("1/1/0").
TEST_F(ProbingThreadTest, AServerThatGoesAwayIsDisabledAndEnabledAgainWhenItReturns) {
  auto channel = MakeProbingChannel(true);
  // Removes the locator on the unused port, so every count refers to the one live locator.
  channel->ServerLocators()->Delete(1);
  std::vector<std::string> outcomes;  // main thread only: the passes are synchronized
  channel->OnAfterProbingServers = [&](TROTransportChannel*, int probed, int enabled, int disabled) {
    outcomes.push_back(std::to_string(probed) + "/" + std::to_string(enabled) + "/" + std::to_string(disabled));
    ++passes;
  };
  TROServerLocator* locator = channel->ServerLocators()->Items(0);
  channel->SetProbeServers(true);
  ASSERT_TRUE(PumpUntil([&] { return passes >= 1; }));
  EXPECT_TRUE(locator->Enabled());

  server.SetRefusing(true);
  ASSERT_TRUE(PumpUntil([&] { return !locator->Enabled(); }));
  EXPECT_EQ(outcomes.back(), "1/0/1");
  server.SetRefusing(false);
  ASSERT_TRUE(PumpUntil([&] { return locator->Enabled(); }));
  EXPECT_EQ(outcomes.back(), "1/1/0");
  channel->SetProbeServers(false);
}

// While designing, the ProbeServers flag is kept but no timer thread starts.
TEST_F(ProbingThreadTest, InADesignerNoThreadRuns) {
  TROHTTPChannel channel;
  channel.SetDesigning(true);
  channel.SetProbeServers(true);
  EXPECT_TRUE(channel.ProbeServers());
  EXPECT_EQ(channel.ProbeTimer(), nullptr);
}

// Each of the three release modes is tried. An interval below the floor is raised to kMinInterval,
// and once released the timer stops ticking.
TEST(ThreadTimer, IntervalFloorAndTheWaysToLetItGo) {
  for (TTimerRelease how : {TTimerRelease::Join, TTimerRelease::SignalWait, TTimerRelease::SignalOnly}) {
    // Shared with the thread: a thread that was only signalled may still be finishing a tick.
    auto ticks = std::make_shared<std::atomic<int>>(0);
    // Created with new and handed to ReleaseTimer at the end, not deleted by the test.
    auto* timer = new TROThreadTimer(
        1, [ticks](uint32_t) { ++*ticks; }, false);
    EXPECT_EQ(timer->Interval(), TROThreadTimer::kMinInterval);
    timer->SetInterval(150);
    EXPECT_EQ(timer->Interval(), 150);
    timer->SetInterval(100);
    while (*ticks == 0) platform::Sleep(5);
    TROThreadTimer::ReleaseAllTimers(how);
    // Every mode marks the timer terminated, but only Join and SignalWait are expected to have
    // finished the thread on return.
    EXPECT_TRUE(timer->Terminated());
    if (how != TTimerRelease::SignalOnly) {
      EXPECT_TRUE(timer->Finished());
    }
    const int seen = *ticks;
    TROThreadTimer::ReleaseTimer(timer);  // the owner lets go of the object later
    // Waits 120 ms, longer than the interval of 100, to show no tick follows the release.
    platform::Sleep(120);
    EXPECT_EQ(*ticks, seen);
  }
}

// Stop returns only after the thread has finished, so no tick follows it; StopAndWait afterwards
// is harmless.
TEST(ThreadTimer, StopWaitsForTheRunToEnd) {
  std::atomic<int> ticks{0};
  TROThreadTimer timer(
      100, [&](uint32_t) { ++ticks; }, false);
  while (ticks == 0) platform::Sleep(5);
  timer.Stop();
  EXPECT_TRUE(timer.Finished());
  const int seen = ticks;
  platform::Sleep(150);
  EXPECT_EQ(ticks, seen);
  timer.StopAndWait();  // a second stop returns at once
}

}  // namespace
