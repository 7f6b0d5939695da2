// The certificate names a TLS connection accepts for its host name.
#include <gtest/gtest.h>

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <string>
#include <vector>

#include "network/ssl_connection.h"
#include "services/common/pki.h"

namespace {

using services::CertificatePtr;

struct Names {
  std::vector<std::string> dns;  // subjectAltName DNS entries (may hold a NUL)
  std::vector<std::string> ip;   // subjectAltName IP entries
  std::string commonName;
};

// Only the names matter to the check, so the certificate is left unsigned.
CertificatePtr CertificateWith(const Names& names) {
  CertificatePtr certificate(X509_new());
  if (!names.commonName.empty()) {
    X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate.get()), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(names.commonName.c_str()), -1, -1, 0);
  }
  if (!names.dns.empty() || !names.ip.empty()) {
    GENERAL_NAMES* list = sk_GENERAL_NAME_new_null();
    for (const std::string& dns : names.dns) {
      ASN1_IA5STRING* text = ASN1_IA5STRING_new();
      ASN1_STRING_set(text, dns.data(), static_cast<int>(dns.size()));
      GENERAL_NAME* name = GENERAL_NAME_new();
      GENERAL_NAME_set0_value(name, GEN_DNS, text);
      sk_GENERAL_NAME_push(list, name);
    }
    for (const std::string& ip : names.ip) sk_GENERAL_NAME_push(list, a2i_GENERAL_NAME(nullptr, nullptr, nullptr, GEN_IPADD, ip.c_str(), 0));
    X509_add1_ext_i2d(certificate.get(), NID_subject_alt_name, list, 0, 0);
    GENERAL_NAMES_free(list);
  }
  return certificate;
}

struct HostCase {
  const char* name;
  std::string host;
  Names names;
  bool accepted;
};

class HostNameTest : public ::testing::TestWithParam<HostCase> {};

TEST_P(HostNameTest, StandardCheck) {
  const HostCase& c = GetParam();
  CertificatePtr certificate = CertificateWith(c.names);
  EXPECT_EQ(SSLConnection::MatchHostName(certificate.get(), c.host), c.accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostNameTest,
    ::testing::Values(
        HostCase{"exact_alt_name", "login.vornak.example", {{"login.vornak.example"}, {}, ""}, true},
        HostCase{"one_of_several_alt_names", "login.vornak.example", {{"www.vornak.example", "login.vornak.example"}, {}, ""}, true},
        HostCase{"other_alt_name", "login.vornak.example", {{"www.vornak.example"}, {}, ""}, false},
        HostCase{"case_does_not_matter", "Login.Vornak.EXAMPLE", {{"login.vornak.example"}, {}, ""}, true},
        // A "*" label and the host's last two labels: three labels match, four do not.
        HostCase{"wildcard_three_labels", "login.vornak.example", {{"*.vornak.example"}, {}, ""}, true},
        HostCase{"wildcard_four_labels", "a.login.vornak.example", {{"*.vornak.example"}, {}, ""}, false},
        HostCase{"wildcard_needs_a_label", "vornak.example", {{"*.vornak.example"}, {}, ""}, false},
        // Wildcards only as the whole leftmost label.
        HostCase{"partial_wildcard", "login.vornak.example", {{"log*.vornak.example"}, {}, ""}, false},
        HostCase{"wildcard_inside", "login.vornak.example", {{"login.*.example"}, {}, ""}, false},
        HostCase{"two_wildcards", "login.vornak.example", {{"*.*.example"}, {}, ""}, false},
        HostCase{"wildcard_over_a_top_level_name", "vornak.example", {{"*.example"}, {}, ""}, false},
        // Without subjectAltName the common name counts.
        HostCase{"common_name_without_alt_names", "login.vornak.example", {{}, {}, "login.vornak.example"}, true},
        HostCase{"other_common_name", "login.vornak.example", {{}, {}, "www.vornak.example"}, false},
        // With a DNS alt name the common name no longer counts.
        HostCase{"common_name_beside_alt_names", "login.vornak.example", {{"www.vornak.example"}, {}, "login.vornak.example"}, false},
        // An entry with an embedded NUL never matches; a proper entry beside it still does.
        HostCase{"embedded_nul", "login.vornak.example", {{std::string("login.vornak.example\0.evil.test", 31)}, {}, ""}, false},
        HostCase{"embedded_nul_skipped", "login.vornak.example",
                 {{std::string("login.vornak.example\0.evil.test", 31), "login.vornak.example"}, {}, ""}, true},
        HostCase{"embedded_nul_in_host", std::string("login.vornak.example\0x", 22), {{"login.vornak.example"}, {}, ""}, false},
        // Address literals are checked against the address entries.
        HostCase{"ip_entry", "127.0.0.1", {{"localhost"}, {"127.0.0.1"}, ""}, true},
        HostCase{"ip_as_dns_text", "127.0.0.1", {{"127.0.0.1"}, {}, ""}, false},
        HostCase{"ipv6_entry", "::1", {{}, {"::1"}, ""}, true},
        HostCase{"empty_host", "", {{"login.vornak.example"}, {}, "login.vornak.example"}, false}),
    [](const ::testing::TestParamInfo<HostCase>& info) { return info.param.name; });

TEST(HostNameTest, NoCertificateNeverMatches) { EXPECT_FALSE(SSLConnection::MatchHostName(nullptr, "localhost")); }

}  // namespace
