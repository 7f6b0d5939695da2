/*
 * Serves XML alert feeds per language through the web server. One State, shared by the AlertFeed
 * and its route, holds the feeds and a request count under one mutex. The feeds start as built-in
 * demo texts. Load can replace them all from a folder, and SetFeed or RemoveFeed change one
 * language. AddRoutes answers a request for a language with its feed, or with 404.
 */
#include "services/news/alert_feed.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "services/web/web_server.h"

namespace services {

// Keys are the language names that the route takes from the request path.
std::map<std::string, std::string> AlertFeed::DemoFeeds() {
  // The feed carries every kind of item; the launcher shows only the GlobalAlert ones.
  return {
      {"en",
       "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
       "<news>\n"
       "  <item Type=\"GlobalAlert\" ID=\"demo-maintenance-1\" Headline=\"Maintenance on Tuesday\">"
       "The login servers are down on Tuesday from 06:00 to 08:00 UTC. Games already running are not affected."
       "</item>\n"
       "  <item Type=\"Global\" ID=\"demo-global-1\" Headline=\"Welcome\">Welcome to the Vornak launcher.</item>\n"
       "  <item Type=\"Game\" ID=\"demo-game-1\" Headline=\"Gravelon 1.4\">Gravelon 1.4 is out.</item>\n"
       "</news>\n"},
      {"de",
       "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
       "<news>\n"
       "  <item Type=\"GlobalAlert\" ID=\"demo-maintenance-1\" Headline=\"Wartung am Dienstag\">"
       "Die Anmeldeserver sind am Dienstag von 06:00 bis 08:00 UTC nicht erreichbar. Laufende Spiele sind nicht "
       "betroffen.</item>\n"
       "  <item Type=\"Global\" ID=\"demo-global-1\" Headline=\"Willkommen\">Willkommen im Vornak-Launcher.</item>\n"
       "  <item Type=\"Game\" ID=\"demo-game-1\" Headline=\"Gravelon 1.4\">Gravelon 1.4 ist da.</item>\n"
       "</news>\n"},
  };
}

// Held through a shared_ptr so the route's lambda keeps it alive independently of the AlertFeed.
struct AlertFeed::State {
  std::mutex mutex;  // both below
  std::map<std::string, std::string> feeds;
  int requests = 0;
};

AlertFeed::AlertFeed() : state(std::make_shared<State>()) { state->feeds = DemoFeeds(); }

// Reads each regular .xml file directly in the folder, keyed by file stem: "de.xml" becomes "de";
// subfolders are not searched. The map is built outside the lock and swapped in only on success,
// so a failed load keeps the previous feeds. error must not be null.
bool AlertFeed::Load(const std::string& folder, std::string* error) {
  namespace fs = std::filesystem;
  try {
    std::map<std::string, std::string> loaded;
    if (!fs::is_directory(folder)) throw std::runtime_error("not a folder");
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      if (!entry.is_regular_file() || entry.path().extension() != ".xml") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // Reading to the end normally sets failbit along with eofbit, so only a failure without
      // end-of-file counts as a read error.
      if (!in && !in.eof()) throw std::runtime_error("cannot read " + entry.path().string());
      loaded[entry.path().stem().string()] = std::move(text);
    }
    std::lock_guard<std::mutex> lock(state->mutex);
    state->feeds = std::move(loaded);
    return true;
  } catch (const std::exception& failure) {
    *error = "alert feeds " + folder + ": " + failure.what();
    return false;
  }
}

void AlertFeed::SetFeed(const std::string& language, const std::string& text) {
  std::lock_guard<std::mutex> lock(state->mutex);
  state->feeds[language] = text;
}

void AlertFeed::RemoveFeed(const std::string& language) {
  std::lock_guard<std::mutex> lock(state->mutex);
  state->feeds.erase(language);
}

int AlertFeed::Requests() const {
  std::lock_guard<std::mutex> lock(state->mutex);
  return state->requests;
}

void AlertFeed::AddRoutes(WebServer& web) {
  const std::shared_ptr<State> shared = state;
  // The pattern matches a single path segment: "/de" gives matches[1] = "de", and paths with
  // another slash do not match this route.
  web.Get("/([^/]+)", [shared](const WebRequest& request, WebResponse& response) {
    std::lock_guard<std::mutex> lock(shared->mutex);
    // Counts every request, 404s included.
    shared->requests += 1;
    auto found = shared->feeds.find(request.matches[1]);
    if (found == shared->feeds.end()) {
      response.status = 404;
      response.Set("no alerts in this language", "text/plain");
      return;
    }
    response.Set(found->second, "application/xml");
  });
}

}  // namespace services
