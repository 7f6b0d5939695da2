// The Steam layer: absent unless scripted; a scripted client's answers; callback 163 only inside RunCallbacks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "platform/steam_api.h"
#include "platform/steam_testing.h"

namespace {

// A callback object as the launcher makes one: registered for 163, unregistering itself when destroyed.
class TicketHandler : public CCallbackBase {
 public:
  TicketHandler() { SteamAPI_RegisterCallback(this, GetAuthSessionTicketResponse_t::k_iCallback); }
  ~TicketHandler() override {
    if (m_nCallbackFlags & k_ECallbackFlagsRegistered) SteamAPI_UnregisterCallback(this);
  }
  void Run(void* parameter, bool, SteamAPICall_t) override { Run(parameter); }
  void Run(void* parameter) override {
    auto* response = static_cast<GetAuthSessionTicketResponse_t*>(parameter);
    std::lock_guard<std::mutex> lock(mutex);
    results.push_back(*response);
    threads.push_back(std::this_thread::get_id());
    if (onRun) onRun();
  }
  int GetCallbackSizeBytes() override { return sizeof(GetAuthSessionTicketResponse_t); }
  bool Registered() const { return m_nCallbackFlags & k_ECallbackFlagsRegistered; }

  std::mutex mutex;
  std::vector<GetAuthSessionTicketResponse_t> results;
  std::vector<std::thread::id> threads;
  std::function<void()> onRun;
};

class SteamTest : public ::testing::Test {
 protected:
  void TearDown() override { RemoveScriptedSteamClient(); }
};

TEST_F(SteamTest, WithoutAClientInitFailsAndNothingIsAnswered) {
  TicketHandler handler;
  EXPECT_TRUE(handler.Registered());
  EXPECT_EQ(handler.GetICallback(), 163);
  EXPECT_FALSE(SteamAPI_Init());
  EXPECT_EQ(SteamApps(), nullptr);
  EXPECT_EQ(SteamUtils(), nullptr);
  EXPECT_EQ(SteamFriends(), nullptr);
  EXPECT_EQ(SteamUser(), nullptr);
  QueueSteamAuthTicketResponse(5, k_EResultOK);
  SteamAPI_RunCallbacks();
  EXPECT_TRUE(handler.results.empty());
}

TEST_F(SteamTest, AScriptedClientAnswersWithItsScript) {
  ScriptedSteamClient_t script;
  script.gameLanguage = "";
  script.uiLanguage = "german";
  script.personaName = "Grüße";
  script.ticket = {1, 2, 3, 4, 5};
  SetScriptedSteamClient(script);
  EXPECT_EQ(SteamApps(), nullptr);  // not before Init
  ASSERT_TRUE(SteamAPI_Init());
  EXPECT_STREQ(SteamApps()->GetCurrentGameLanguage(), "");
  EXPECT_STREQ(SteamUtils()->GetSteamUILanguage(), "german");
  EXPECT_STREQ(SteamFriends()->GetPersonaName(), "Grüße");

  unsigned char buffer[1024];
  uint32 length = 99;
  HAuthTicket ticket = SteamUser()->GetAuthSessionTicket(buffer, sizeof buffer, &length);
  EXPECT_NE(ticket, k_HAuthTicketInvalid);
  ASSERT_EQ(length, 5u);
  EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + length), script.ticket);
  EXPECT_EQ(SteamAuthTicketRequestCount(), 1);

  script.gameLanguage.reset();
  script.uiLanguage.reset();
  script.ticket.clear();
  SetScriptedSteamClient(script);
  EXPECT_EQ(SteamApps()->GetCurrentGameLanguage(), nullptr);
  EXPECT_EQ(SteamUtils()->GetSteamUILanguage(), nullptr);
  length = 99;
  EXPECT_EQ(SteamUser()->GetAuthSessionTicket(buffer, sizeof buffer, &length), k_HAuthTicketInvalid);
  EXPECT_EQ(length, 0u);

  RemoveScriptedSteamClient();
  EXPECT_FALSE(SteamAPI_Init());
}

TEST_F(SteamTest, TheTicketAnswerArrivesOnlyInsideRunCallbacksOnItsThread) {
  TicketHandler handler;
  ScriptedSteamClient_t script;
  script.ticket = std::vector<std::uint8_t>(240, 0xAB);
  script.ticketResult = k_EResultOK;
  SetScriptedSteamClient(script);
  ASSERT_TRUE(SteamAPI_Init());

  // The ticket is asked for on another thread, as the sign-in does.
  HAuthTicket ticket = std::async(std::launch::async, [] {
                         unsigned char buffer[1024];
                         uint32 length = 0;
                         return SteamUser()->GetAuthSessionTicket(buffer, sizeof buffer, &length);
                       }).get();
  QueueSteamAuthTicketResponse(77, k_EResultTimeout);
  {
    std::lock_guard<std::mutex> lock(handler.mutex);
    EXPECT_TRUE(handler.results.empty());
  }

  SteamAPI_RunCallbacks();
  ASSERT_EQ(handler.results.size(), 2u);
  EXPECT_EQ(handler.results[0].m_hAuthTicket, ticket);
  EXPECT_EQ(handler.results[0].m_eResult, k_EResultOK);
  EXPECT_EQ(handler.results[1].m_hAuthTicket, 77u);
  EXPECT_EQ(handler.results[1].m_eResult, k_EResultTimeout);
  EXPECT_EQ(handler.threads[0], std::this_thread::get_id());

  SteamAPI_RunCallbacks();  // delivered once
  EXPECT_EQ(handler.results.size(), 2u);
}

TEST_F(SteamTest, AnUnregisteredObjectGetsNothingAndUnregisteringWaitsForARunningDelivery) {
  SetScriptedSteamClient(ScriptedSteamClient_t{});
  ASSERT_TRUE(SteamAPI_Init());
  {
    TicketHandler gone;
    SteamAPI_UnregisterCallback(&gone);
    EXPECT_FALSE(gone.Registered());
    QueueSteamAuthTicketResponse(1, k_EResultOK);
    SteamAPI_RunCallbacks();
    EXPECT_TRUE(gone.results.empty());
  }

  TicketHandler handler;
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> finished{false};
  handler.onRun = [&] {
    entered.set_value();
    released.wait();
    finished = true;
  };
  QueueSteamAuthTicketResponse(2, k_EResultOK);
  std::thread frame([] { SteamAPI_RunCallbacks(); });
  entered.get_future().wait();
  std::atomic<bool> unregistered{false};
  std::thread closer([&] {
    SteamAPI_UnregisterCallback(&handler);
    EXPECT_TRUE(finished.load());  // never while the delivery still runs
    unregistered = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(unregistered.load());
  release.set_value();
  frame.join();
  closer.join();
  EXPECT_TRUE(unregistered.load());
}

}  // namespace
