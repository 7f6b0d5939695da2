// Global alerts: the alert file from the maker's news host, read into the alerts box of the title bar's alert
// button. The box opens by itself when the file holds an alert whose ID the user has not closed before.
#pragma once

#include <set>
#include <string>
#include <vector>

// The alert file, downloaded anew at every start into the working directory.
inline constexpr const char* AlertFilePath = "news.xml";

struct GlobalAlert_t {
  std::string headline;  // UTF-8, empty when the item has none
  std::string body;
  std::string id;

  bool operator==(const GlobalAlert_t&) const = default;
};

// Reads the alerts of an alert file: the file's first element is the list and each of its child elements
// an item (whatever their names); only items whose Type is "GlobalAlert" are alerts. Of an attribute given twice
// the last counts. False with *error when the file cannot be read or is no XML.
bool ReadGlobalAlerts(const std::string& path, std::vector<GlobalAlert_t>* alerts, std::string* error);

// The distinct IDs of alerts (the empty ID counts as one).
std::set<std::string> AlertIds(const std::vector<GlobalAlert_t>& alerts);
