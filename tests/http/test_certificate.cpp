#include "tests/http/test_certificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace testsupport {
namespace {

template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;

void Check(bool ok, const char* what)
{
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

} // namespace

void WriteTestCertificate(const std::string& path, const std::string& passPhrase)
{
    KeyPtr key(EVP_EC_gen("P-256"));
    Check(key != nullptr, "key generation");

    CertPtr cert(X509_new());
    Check(cert != nullptr, "X509_new");
    // Value 2 means X.509 v3, which extensions such as subjectAltName require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Valid from one hour ago to one day ahead, so a small clock difference does not reject it.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    X509_set_issuer_name(cert.get(), name);
    // The IP entry lets a client that checks the host accept the certificate for 127.0.0.1.
    ExtPtr san(X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, "IP:127.0.0.1"));
    Check(san != nullptr && X509_add_ext(cert.get(), san.get(), -1) == 1, "subjectAltName");
    Check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "signature");

    FILE* out = std::fopen(path.c_str(), "wb");
    Check(out != nullptr, "open output");
    // The && skips the key when the certificate write fails, and fclose runs before Check can
    // throw, so the handle is closed either way.
    const bool written = PEM_write_X509(out, cert.get()) == 1 &&
                         PEM_write_PKCS8PrivateKey(out, key.get(), EVP_aes_256_cbc(), passPhrase.data(),
                                                   static_cast<int>(passPhrase.size()), nullptr, nullptr) == 1;
    std::fclose(out);
    Check(written, "PEM output");
}

} // namespace testsupport
