// The XML answer of the account web API.
#include <pugixml.hpp>

#include <cstdlib>

#include "launcher/account_web_answer.h"

AccountWebAnswer_t ReadAccountWebAnswer(const std::string& path) {
  AccountWebAnswer_t answer;
  pugi::xml_document document;
  // A missing or unreadable file gives the default answer: error 0 and empty strings.
  if (!document.load_file(path.c_str())) return answer;
  const pugi::xml_node element = document.document_element();
  // Only the root element's attributes are read. When an attribute appears twice, the last value
  // wins.
  for (const pugi::xml_attribute& attribute : element.attributes()) {
    const std::string name = attribute.name();
    if (name == "error") {
      // strtol reads leading base-10 digits, so an error value with no digits gives 0, the same as
      // having no error attribute.
      answer.error = static_cast<int>(std::strtol(attribute.value(), nullptr, 10));
    } else if (name == "sessionID") {
      answer.sessionID = attribute.value();
    } else if (name == "username") {
      answer.username = attribute.value();
    } else if (name == "token") {
      answer.token = attribute.value();
    }
  }
  return answer;
}
