// The alert file of the maker's news host, read into a list of alerts.
#include <pugixml.hpp>

#include <cstring>

#include "launcher/alerts.h"

namespace {

// The last value of an attribute given once or more; empty when missing.
std::string LastAttribute(const pugi::xml_node& node, const char* name) {
  std::string value;
  for (const pugi::xml_attribute& attribute : node.attributes())
    if (std::strcmp(attribute.name(), name) == 0) value = attribute.value();
  return value;
}

}  // namespace

bool ReadGlobalAlerts(const std::string& path, std::vector<GlobalAlert_t>* alerts, std::string* error) {
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_file(path.c_str());
  if (!parsed) {
    *error = std::string(parsed.description()) + " at byte " + std::to_string(parsed.offset);
    return false;
  }
  alerts->clear();
  const pugi::xml_node list = document.document_element();
  for (const pugi::xml_node& item : list.children()) {
    if (item.type() != pugi::node_element || LastAttribute(item, "Type") != "GlobalAlert") continue;
    alerts->push_back({LastAttribute(item, "Headline"), item.child_value(), LastAttribute(item, "ID")});
  }
  return true;
}

std::set<std::string> AlertIds(const std::vector<GlobalAlert_t>& alerts) {
  std::set<std::string> ids;
  for (const GlobalAlert_t& alert : alerts) ids.insert(alert.id);
  return ids;
}
