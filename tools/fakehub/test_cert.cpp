#include "tools/fakehub/test_cert.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace fakehub {
namespace {

struct Free {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
  void operator()(BIGNUM* p) const { BN_free(p); }
};
using PKey = std::unique_ptr<EVP_PKEY, Free>;
using Cert = std::unique_ptr<X509, Free>;
using Bio = std::unique_ptr<BIO, Free>;
using Bn = std::unique_ptr<BIGNUM, Free>;

ext::Error SslError(const std::string& what) {
  unsigned long code = ERR_get_error();
  std::string text = what;
  if (code != 0) {
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    text += ": ";
    text += buf;
  }
  ERR_clear_error();
  return ext::Error(text);
}

PKey NewKey() { return PKey(EVP_EC_gen("P-256")); }

std::string ToPem(X509* cert) {
  Bio bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) return {};
  char* data = nullptr;
  long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(n));
}

std::string ToPem(EVP_PKEY* key) {
  Bio bio(BIO_new(BIO_s_mem()));
  if (!bio ||
      PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    return {};
  }
  char* data = nullptr;
  long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(n));
}

Cert CertFromPem(const std::string& pem) {
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return nullptr;
  return Cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

PKey KeyFromPem(const std::string& pem) {
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return nullptr;
  return PKey(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

bool AddExt(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (ext == nullptr) return false;
  int ok = X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
  return ok == 1;
}

// A certificate shell: random serial, validity, subject, public key.
Cert NewCert(EVP_PKEY* key, const std::string& common_name) {
  Cert cert(X509_new());
  if (!cert || X509_set_version(cert.get(), 2) != 1) return nullptr;
  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1) return nullptr;
  serial[0] &= 0x7f;  // positive
  Bn bn(BN_bin2bn(serial, sizeof serial, nullptr));
  if (!bn || BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert.get())) == nullptr) {
    return nullptr;
  }
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 3600);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("quilmon fakehub"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                             0);
  if (X509_set_pubkey(cert.get(), key) != 1) return nullptr;
  return cert;
}

}  // namespace

ext::Result<TestCa> MakeTestCa() {
  PKey key = NewKey();
  if (!key) return {{}, SslError("ca key")};
  Cert cert = NewCert(key.get(), "quilmon fakehub test CA");
  if (!cert) return {{}, SslError("ca certificate")};
  X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
  if (!AddExt(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE") ||
      !AddExt(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
      !AddExt(cert.get(), cert.get(), NID_subject_key_identifier, "hash")) {
    return {{}, SslError("ca extensions")};
  }
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) return {{}, SslError("ca sign")};
  TestCa ca{ToPem(cert.get()), ToPem(key.get())};
  if (ca.cert_pem.empty() || ca.key_pem.empty()) return {{}, SslError("ca pem")};
  return {std::move(ca), {}};
}

ext::Result<TestCert> MakeServerCert(const TestCa& ca, const std::vector<std::string>& dns_names,
                                     const std::vector<std::string>& ip_addresses) {
  Cert ca_cert = CertFromPem(ca.cert_pem);
  PKey ca_key = KeyFromPem(ca.key_pem);
  if (!ca_cert || !ca_key) return {{}, SslError("read ca")};
  PKey key = NewKey();
  if (!key) return {{}, SslError("server key")};
  std::string cn = !dns_names.empty()      ? dns_names.front()
                   : !ip_addresses.empty() ? ip_addresses.front()
                                           : "fakehub";
  Cert cert = NewCert(key.get(), cn);
  if (!cert) return {{}, SslError("server certificate")};
  X509_set_issuer_name(cert.get(), X509_get_subject_name(ca_cert.get()));
  std::string san;
  for (const auto& n : dns_names) san += (san.empty() ? "DNS:" : ",DNS:") + n;
  for (const auto& ip : ip_addresses) san += (san.empty() ? "IP:" : ",IP:") + ip;
  bool ok = AddExt(cert.get(), ca_cert.get(), NID_basic_constraints, "critical,CA:FALSE") &&
            AddExt(cert.get(), ca_cert.get(), NID_key_usage, "critical,digitalSignature") &&
            AddExt(cert.get(), ca_cert.get(), NID_ext_key_usage, "serverAuth") &&
            AddExt(cert.get(), ca_cert.get(), NID_authority_key_identifier, "keyid:always");
  if (ok && !san.empty()) ok = AddExt(cert.get(), ca_cert.get(), NID_subject_alt_name, san);
  if (!ok) return {{}, SslError("server extensions")};
  if (X509_sign(cert.get(), ca_key.get(), EVP_sha256()) == 0) {
    return {{}, SslError("server sign")};
  }
  TestCert out{ca.cert_pem, ToPem(cert.get()), ToPem(key.get())};
  if (out.cert_pem.empty() || out.key_pem.empty()) return {{}, SslError("server pem")};
  return {std::move(out), {}};
}

ext::Result<TestCert> MakeTestCert() {
  auto ca = MakeTestCa();
  if (ca.err) return {{}, ca.err};
  return MakeServerCert(ca.value, {"localhost"}, {"127.0.0.1"});
}

ext::Error WritePemFile(const std::string& path, const std::string& pem) {
  std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return ext::Error("open " + tmp + ": " + std::strerror(errno));
  size_t done = 0;
  while (done < pem.size()) {
    ssize_t n = ::write(fd, pem.data() + done, pem.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return ext::Error("write " + tmp + ": " + std::strerror(e));
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return ext::Error("close " + tmp + ": " + std::strerror(errno));
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    return ext::Error("rename " + tmp + ": " + std::strerror(errno));
  }
  return {};
}

}  // namespace fakehub
