// The maker's CA certificate on the web host, as the launcher refreshes its copy of it: GET /vornak-ca.crt.
#pragma once

#include <string>

namespace services {

class WebServer;

// Serves pem (the CA certificate in PEM form) at /vornak-ca.crt.
void AddCACertificateFile(WebServer& web, const std::string& pem);

}  // namespace services
