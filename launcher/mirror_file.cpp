/*
 * Parses the buffer with pugixml and returns the first mirror element's text only when it equals a
 * non-empty known base URL.
 */
#include "launcher/mirror_file.h"

#include <pugixml.hpp>

#include <cstring>

std::string ChooseMirror(const char* data, std::size_t size, const std::string (&known)[2]) {
  if (size > MirrorFileLimit) return std::string();
  pugi::xml_document document;
  if (!document.load_buffer(data, size)) return std::string();
  for (pugi::xml_node child : document.document_element().children()) {
    if (child.type() != pugi::node_element || std::strcmp(child.name(), "mirror") != 0) continue;
    const std::string text = child.text().get();
    for (const std::string& base : known)
      if (!base.empty() && text == base) return text;
    // Once the first mirror fails to match, later mirror elements are never consulted.
    return std::string();
  }
  return std::string();
}
