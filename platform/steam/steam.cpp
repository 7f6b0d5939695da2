/*
 * Answers the Steam API entry points from a script passed to SetScriptedSteamClient. SteamAPI_Init
 * succeeds only while a script is set, and the four accessors return their objects only after
 * that; the objects read the script under clientMutex. A ticket request copies the script's ticket
 * and can queue a response. SteamAPI_RunCallbacks later hands that response to each registered
 * object whose id and size match. The queue is taken under clientMutex but delivered under the
 * separate registry lock, so callbacks may call back into these functions.
 */
#include <algorithm>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <vector>

#include "platform/steam_api.h"
#include "platform/steam_testing.h"

namespace {

struct QueuedCallback {
  int id;
  std::vector<std::uint8_t> parameter;
};

// The scripted client and the callback queue. Leaf lock: no callback runs while it is held.
std::mutex clientMutex;
// The current script is the last one; earlier ones are kept, since the texts they answered with are handed out as
// const char* that callers may still hold.
std::list<ScriptedSteamClient_t> scripts;
// Points at scripts.back(). std::list keeps that element's address when more scripts are appended.
const ScriptedSteamClient_t* client = nullptr;
// Set by SteamAPI_Init and cleared by RemoveScriptedSteamClient. Setting a new script leaves it
// unchanged.
bool initialized = false;
std::deque<QueuedCallback> queue;
// Handles keep counting across scripts, because setting a new script does not reset them.
HAuthTicket nextTicket = 1;
int ticketRequests = 0;

// Registered callback objects. The lock is held while a callback runs, so that unregistering waits for a running
// delivery to the object to end; recursive, so that a callback may unregister itself or others. Both are made on
// first use: callback objects register during static initialisation.
std::recursive_mutex& RegistryMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}
std::vector<CCallbackBase*>& Registry() {
  static std::vector<CCallbackBase*> registry;
  return registry;
}

void QueueLocked(HAuthTicket ticket, EResult result) {
  GetAuthSessionTicketResponse_t response{ticket, result};
  QueuedCallback callback{GetAuthSessionTicketResponse_t::k_iCallback, std::vector<std::uint8_t>(sizeof response)};
  std::memcpy(callback.parameter.data(), &response, sizeof response);
  queue.push_back(std::move(callback));
}

class ScriptedApps final : public ISteamApps {
 public:
  const char* GetCurrentGameLanguage() override {
    std::lock_guard<std::mutex> lock(clientMutex);
    // Points into a script kept in scripts, so it stays valid after the script is replaced. Null
    // when there is no script or no language.
    if (!client || !client->gameLanguage) return nullptr;
    return client->gameLanguage->c_str();
  }
} apps;

class ScriptedUtils final : public ISteamUtils {
 public:
  const char* GetSteamUILanguage() override {
    std::lock_guard<std::mutex> lock(clientMutex);
    if (!client || !client->uiLanguage) return nullptr;
    return client->uiLanguage->c_str();
  }
} utils;

class ScriptedFriends final : public ISteamFriends {
 public:
  const char* GetPersonaName() override {
    std::lock_guard<std::mutex> lock(clientMutex);
    if (!client) return "";
    return client->personaName.c_str();
  }
} friends;

class ScriptedUser final : public ISteamUser {
 public:
  HAuthTicket GetAuthSessionTicket(void* pTicket, int cbMaxTicket, uint32* pcbTicket) override {
    std::lock_guard<std::mutex> lock(clientMutex);
    // The length is zeroed first, so every failure reports 0 bytes. A ticket larger than the
    // buffer fails: 10 bytes with cbMaxTicket 8 gives k_HAuthTicketInvalid.
    if (pcbTicket) *pcbTicket = 0;
    if (!client || client->ticket.empty() || !pTicket || !pcbTicket || cbMaxTicket <= 0 ||
        client->ticket.size() > static_cast<size_t>(cbMaxTicket))
      return k_HAuthTicketInvalid;
    std::memcpy(pTicket, client->ticket.data(), client->ticket.size());
    *pcbTicket = static_cast<uint32>(client->ticket.size());
    HAuthTicket handle = nextTicket++;
    // The handle sequence skips k_HAuthTicketInvalid by going back to 1.
    if (nextTicket == k_HAuthTicketInvalid) nextTicket = 1;
    ++ticketRequests;
    if (client->ticketResult) QueueLocked(handle, *client->ticketResult);
    return handle;
  }
} user;

bool Initialized() {
  std::lock_guard<std::mutex> lock(clientMutex);
  return initialized;
}

}  // namespace

bool SteamAPI_Init() {
  std::lock_guard<std::mutex> lock(clientMutex);
  initialized = client != nullptr;
  return initialized;
}

void SteamAPI_RunCallbacks() {
  std::deque<QueuedCallback> due;
  {
    std::lock_guard<std::mutex> lock(clientMutex);
    // Before SteamAPI_Init nothing is delivered, and queued responses stay queued.
    if (!initialized) return;
    // The swap empties the shared queue, and clientMutex is released before any callback runs.
    // Responses queued by a callback wait for the next call.
    due.swap(queue);
  }
  std::lock_guard<std::recursive_mutex> lock(RegistryMutex());
  std::vector<CCallbackBase*>& registry = Registry();
  for (QueuedCallback& callback : due) {
    // A callback may unregister objects: walk a copy and skip those gone meanwhile.
    std::vector<CCallbackBase*> targets = registry;
    for (CCallbackBase* target : targets) {
      if (std::find(registry.begin(), registry.end(), target) == registry.end()) continue;
      if (target->GetICallback() != callback.id) continue;
      // An object that expects a different size is skipped, so it is never given bytes of the
      // wrong length.
      if (static_cast<size_t>(target->GetCallbackSizeBytes()) != callback.parameter.size()) continue;
      target->Run(callback.parameter.data());
    }
  }
}

void SteamAPI_RegisterCallback(CCallbackBase* pCallback, int iCallback) {
  if (!pCallback) return;
  std::lock_guard<std::recursive_mutex> lock(RegistryMutex());
  std::vector<CCallbackBase*>& registry = Registry();
  pCallback->m_iCallback = iCallback;
  pCallback->m_nCallbackFlags |= CCallbackBase::k_ECallbackFlagsRegistered;
  if (std::find(registry.begin(), registry.end(), pCallback) == registry.end()) registry.push_back(pCallback);
}

void SteamAPI_UnregisterCallback(CCallbackBase* pCallback) {
  if (!pCallback) return;
  std::lock_guard<std::recursive_mutex> lock(RegistryMutex());
  std::vector<CCallbackBase*>& registry = Registry();
  pCallback->m_nCallbackFlags &= static_cast<uint8>(~CCallbackBase::k_ECallbackFlagsRegistered);
  // Removes every listing of the object. An object that was never listed only has its flag
  // cleared.
  registry.erase(std::remove(registry.begin(), registry.end(), pCallback), registry.end());
}

ISteamApps* SteamApps() { return Initialized() ? &apps : nullptr; }
ISteamUtils* SteamUtils() { return Initialized() ? &utils : nullptr; }
ISteamFriends* SteamFriends() { return Initialized() ? &friends : nullptr; }
ISteamUser* SteamUser() { return Initialized() ? &user : nullptr; }

void SetScriptedSteamClient(const ScriptedSteamClient_t& script) {
  std::lock_guard<std::mutex> lock(clientMutex);
  // The script is copied and appended, and earlier copies stay so their strings remain valid.
  // Pending responses and the request count reset; initialized and the handle sequence do not.
  scripts.push_back(script);
  client = &scripts.back();
  queue.clear();
  ticketRequests = 0;
}

void RemoveScriptedSteamClient() {
  std::lock_guard<std::mutex> lock(clientMutex);
  client = nullptr;
  initialized = false;
  queue.clear();
  ticketRequests = 0;
}

// Queued whether or not the API is initialized. It is delivered by the first SteamAPI_RunCallbacks
// after SteamAPI_Init, unless a script change clears it first.
void QueueSteamAuthTicketResponse(HAuthTicket ticket, EResult result) {
  std::lock_guard<std::mutex> lock(clientMutex);
  QueueLocked(ticket, result);
}

int SteamAuthTicketRequestCount() {
  std::lock_guard<std::mutex> lock(clientMutex);
  return ticketRequests;
}
