// The Steamworks operations the launcher calls, with the API's names and shapes. No Steam client runs here:
// SteamAPI_Init answers false unless a test or the demo scripts a client (platform/steam_testing.h).
#pragma once

#include <cstdint>

using uint8 = std::uint8_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using uint64 = std::uint64_t;
using HAuthTicket = uint32;
using SteamAPICall_t = uint64;

inline constexpr HAuthTicket k_HAuthTicketInvalid = 0;

enum EResult : int32 {
  k_EResultOK = 1,
  k_EResultFail = 2,
  k_EResultNoConnection = 3,
  k_EResultTimeout = 16,
};

// Callback ids: the user interface's callbacks start at 100.
inline constexpr int k_iSteamUserCallbacks = 100;

// Answer to GetAuthSessionTicket, delivered through SteamAPI_RunCallbacks.
struct GetAuthSessionTicketResponse_t {
  static constexpr int k_iCallback = k_iSteamUserCallbacks + 63;  // 163
  HAuthTicket m_hAuthTicket;
  EResult m_eResult;
};
static_assert(sizeof(GetAuthSessionTicketResponse_t) == 8);

// A callback object: four virtual operations in this order, as the API lays them out.
class CCallbackBase {
 public:
  CCallbackBase() = default;
  // Result of an asynchronous call, with its call details; plain callbacks forward to Run(void*).
  virtual void Run(void* pvParam, bool bIOFailure, SteamAPICall_t hSteamAPICall) = 0;
  // A callback's parameter struct.
  virtual void Run(void* pvParam) = 0;
  virtual int GetCallbackSizeBytes() = 0;
  virtual ~CCallbackBase() = default;

  int GetICallback() const { return m_iCallback; }

 protected:
  enum { k_ECallbackFlagsRegistered = 0x01, k_ECallbackFlagsGameServer = 0x02 };
  uint8 m_nCallbackFlags = 0;
  int m_iCallback = 0;

  friend void SteamAPI_RegisterCallback(CCallbackBase* pCallback, int iCallback);
  friend void SteamAPI_UnregisterCallback(CCallbackBase* pCallback);
};

// True when a Steam client is running for this program.
bool SteamAPI_Init();
// Delivers the queued callbacks on the calling thread, now.
void SteamAPI_RunCallbacks();
// Registers pCallback for the callback id; it stays registered until unregistered, whether or not Steam runs.
// Sets the registered flag and the id on the object.
void SteamAPI_RegisterCallback(CCallbackBase* pCallback, int iCallback);
// Stops delivery to pCallback; once it returns no delivery to the object is running (on another thread) or to come.
void SteamAPI_UnregisterCallback(CCallbackBase* pCallback);

class ISteamApps {
 public:
  // The game language's English name ("german"), or "".
  virtual const char* GetCurrentGameLanguage() = 0;

 protected:
  ~ISteamApps() = default;
};

class ISteamUtils {
 public:
  // The Steam client's language name.
  virtual const char* GetSteamUILanguage() = 0;

 protected:
  ~ISteamUtils() = default;
};

class ISteamFriends {
 public:
  // The user's display name, UTF-8.
  virtual const char* GetPersonaName() = 0;

 protected:
  ~ISteamFriends() = default;
};

class ISteamUser {
 public:
  // Writes a ticket into pTicket (at most cbMaxTicket bytes) and its length into *pcbTicket (0 when there is none);
  // its GetAuthSessionTicketResponse_t arrives later through SteamAPI_RunCallbacks.
  virtual HAuthTicket GetAuthSessionTicket(void* pTicket, int cbMaxTicket, uint32* pcbTicket) = 0;

 protected:
  ~ISteamUser() = default;
};

// The interfaces; null while SteamAPI_Init has not succeeded.
ISteamApps* SteamApps();
ISteamUtils* SteamUtils();
ISteamFriends* SteamFriends();
ISteamUser* SteamUser();
