// The account web API's answer, read from the XML file it was downloaded into.
#pragma once

#include <string>

// The attributes of an answer's first element; error is 0 when the file, the element or the attribute is missing.
struct AccountWebAnswer_t {
  int error = 0;
  std::string sessionID;
  std::string username;
  std::string token;
};
AccountWebAnswer_t ReadAccountWebAnswer(const std::string& path);
