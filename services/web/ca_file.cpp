/*
 * Serves one PEM certificate, captured into the route by value, at a fixed GET path with the
 * CA-certificate content type.
 */
#include "services/web/ca_file.h"

#include "services/web/web_server.h"

namespace services {

void AddCACertificateFile(WebServer& web, const std::string& pem) {
  web.Get("/vornak-ca\\.crt", [pem](const WebRequest&, WebResponse& response) {
    response.Set(pem, "application/x-x509-ca-cert");
  });
}

}  // namespace services
