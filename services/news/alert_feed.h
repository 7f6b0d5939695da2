// The maker's news host: the alert file of each language at "/" followed by the language code ("/en", "/de"),
// served over HTTPS by a WebServer of its own. A language without a file gets 404.
//
// Content: the built-in demo (one alert in English and in German, with items of the other types beside it), or a
// folder of files named <language>.xml, served as they stand.
#pragma once

#include <map>
#include <memory>
#include <string>

namespace services {

class WebServer;

class AlertFeed {
 public:
  // Starts with the built-in demo feeds.
  AlertFeed();

  // Replaces the feeds by a folder's. False with *error, the feeds unchanged, when it cannot be read.
  bool Load(const std::string& folder, std::string* error);
  // The file served for a language, as it stands (tests serve broken ones too).
  void SetFeed(const std::string& language, const std::string& text);
  void RemoveFeed(const std::string& language);
  // Requests for feeds so far.
  int Requests() const;

  // Registers the route on web. The route shares the feeds, so either may go first.
  void AddRoutes(WebServer& web);

  static std::map<std::string, std::string> DemoFeeds();  // by language

 private:
  struct State;
  std::shared_ptr<State> state;
};

}  // namespace services
