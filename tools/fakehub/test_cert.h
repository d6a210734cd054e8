#pragma once
// Certificates for loopback TLS made at run time: a throw-away CA and a server certificate
// signed by it. Clients trust the CA through the standard OpenSSL mechanism (SSL_CERT_FILE),
// so nothing in the terminal needs a switch to accept them.
#include <string>
#include <vector>

#include "modules/ext/error.h"

namespace fakehub {

struct TestCa {
  std::string cert_pem;
  std::string key_pem;
};

struct TestCert {
  std::string ca_pem;    // the issuing CA, for SSL_CERT_FILE
  std::string cert_pem;  // the server certificate
  std::string key_pem;   // its private key
};

// A fresh self-signed CA (EC P-256, valid from an hour ago for 30 days).
ext::Result<TestCa> MakeTestCa();

// A server certificate signed by ca, naming the given DNS names and IP addresses.
ext::Result<TestCert> MakeServerCert(const TestCa& ca, const std::vector<std::string>& dns_names,
                                     const std::vector<std::string>& ip_addresses);

// A fresh CA and a server certificate for localhost and 127.0.0.1.
ext::Result<TestCert> MakeTestCert();

// Writes pem to path (0644, replacing it), for SSL_CERT_FILE.
ext::Error WritePemFile(const std::string& path, const std::string& pem);

}  // namespace fakehub
