// Test seam of the Steam layer: a scripted Steam client, for tests and the demo.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/steam_api.h"

struct ScriptedSteamClient_t {
  // Null answers are allowed where the API may give them.
  std::optional<std::string> gameLanguage = std::string("english");
  std::optional<std::string> uiLanguage = std::string("english");
  std::string personaName = "Player";
  // The bytes GetAuthSessionTicket writes; empty means no ticket (length 0, k_HAuthTicketInvalid).
  std::vector<std::uint8_t> ticket;
  // When set, every ticket request queues callback 163 with this result for its handle.
  std::optional<EResult> ticketResult = k_EResultOK;
};

// Scripts a running client: SteamAPI_Init succeeds from now on. Replaces an earlier script; clears the queue.
void SetScriptedSteamClient(const ScriptedSteamClient_t& client);
// No client again: SteamAPI_Init fails, the interfaces are null, queued callbacks are dropped. Registrations stay.
void RemoveScriptedSteamClient();
// Queues a GetAuthSessionTicketResponse_t, delivered by the next SteamAPI_RunCallbacks.
void QueueSteamAuthTicketResponse(HAuthTicket ticket, EResult result);
// Tickets handed out so far.
int SteamAuthTicketRequestCount();
