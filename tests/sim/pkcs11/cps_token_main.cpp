// Writes the token part of the test PKCS#11 module's configuration for a simulated CPS
// card image: the card's PIN and tries, and two certificates of the card's holder (for
// authentication and for signature) under one fresh RSA key.
//
//   cps_token <card image> <output file>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "tests/sim/card_image.h"

namespace {

// Deleter type for std::unique_ptr that calls the given OpenSSL free function, so a certificate or
// key is released on every way out of main, including when Check throws.
template <typename T, void (*Free)(T*)>
struct Freer {
    void operator()(T* p) const { Free(p); }
};
using Certificate = std::unique_ptr<X509, Freer<X509, X509_free>>;
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;

// Turns a failed OpenSSL call into an exception carrying `what`; main catches it, prints it and
// deletes the output file.
void Check(bool ok, const char* what)
{
    if (!ok) throw std::runtime_error(std::string("OpenSSL: ") + what);
}

// The bytes of every "data" line of a file section, in order.
sim::Bytes FileData(const sim::CardImage& image, const char* file)
{
    sim::Bytes data;
    // A missing section gives empty data, which Field reads as having no fields, so the holder and
    // serial fall back to their defaults in main.
    if (const sim::ImageSection* section = image.Section("file", file)) {
        for (const auto& [key, value] : section->entries) {
            if (key != "data") continue;
            // Each line is decoded on its own and the parts are joined, so one record may be
            // spread over several "data" lines.
            const sim::Bytes part = sim::Hex(value);
            data.insert(data.end(), part.begin(), part.end());
        }
    }
    return data;
}

// The value of `tag` inside the one constructed record that fills `data`.
std::string Field(const sim::Bytes& data, std::uint8_t tag)
{
    // Starts at 2 to step over the outer record's tag and one-byte length, then walks tag,
    // one-byte length and value in turn; for example {outer tag, 5, T, 3, 'A', 'B', 'C'} searched
    // for T gives "ABC".
    for (std::size_t i = 2; i + 2 <= data.size();) {
        const std::size_t length = data[i + 1];
        // An element whose length runs past the end stops the search, so a truncated record yields
        // "" rather than reading beyond data.
        if (i + 2 + length > data.size()) break;
        if (data[i] == tag)
            return std::string(data.begin() + static_cast<long>(i) + 2,
                               data.begin() + static_cast<long>(i + 2 + length));
        i += 2 + length;
    }
    // An absent tag gives an empty string, which main treats as a missing field.
    return "";
}

// Uppercase hexadecimal, two digits per byte: the bytes 0x01 0x00 give "0100".
std::string Hex(const std::string& bytes)
{
    std::string text;
    char pair[3];
    for (const unsigned char c : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", c);
        text += pair;
    }
    return text;
}

Key NewKey()
{
    // One 2048-bit RSA key, which main uses for both certificates.
    Key key(EVP_RSA_gen(2048));
    Check(key != nullptr, "RSA key");
    return key;
}

// A self-signed certificate of the holder for one use (a keyUsage value).
Certificate Issue(EVP_PKEY* key, const std::string& holder, const std::string& serial, long number, const char* usage)
{
    Certificate certificate(X509_new());
    Check(certificate != nullptr, "X509_new");
    X509* c = certificate.get();
    // The version field counts from zero, so 2 makes an X.509 v3 certificate, the version that
    // carries extensions such as keyUsage.
    Check(X509_set_version(c, 2) == 1, "version");
    Check(ASN1_INTEGER_set(X509_get_serialNumber(c), number) == 1, "serial");
    // Valid from one day before now to ten years after, so it is already valid when issued.
    Check(X509_gmtime_adj(X509_getm_notBefore(c), -86400) != nullptr, "notBefore");
    Check(X509_gmtime_adj(X509_getm_notAfter(c), 10L * 365 * 86400) != nullptr, "notAfter");
    X509_NAME* name = X509_get_subject_name(c);
    const auto add = [name](const char* field, const std::string& value) {
        Check(X509_NAME_add_entry_by_txt(name, field, MBSTRING_ASC,
                                         reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1, 0) == 1,
              field);
    };
    add("C", "FR");
    add("O", "Cordalis simulated cards");
    add("CN", holder);
    add("serialNumber", serial);
    // The issuer name is the subject name itself, and the certificate is signed below with its own
    // key, so it is self-signed.
    Check(X509_set_issuer_name(c, name) == 1, "issuer");
    Check(X509_set_pubkey(c, key) == 1, "public key");
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The certificate is both issuer and subject in the extension context, and no configuration
    // database is used.
    X509V3_set_ctx(&context, c, c, nullptr, nullptr, 0);
    // `usage` is a configuration-style string such as "critical,digitalSignature", which also
    // marks the extension critical.
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, NID_key_usage, usage);
    Check(extension != nullptr, "keyUsage");
    const int added = X509_add_ext(c, extension, -1);
    // The extension is freed before the result of adding it is checked, so it is released whether
    // or not the add succeeded.
    X509_EXTENSION_free(extension);
    Check(added == 1, "keyUsage");
    Check(X509_sign(c, key, EVP_sha256()) > 0, "sign");
    return certificate;
}

std::string Der(X509* certificate)
{
    // With `der` null, i2d_X509 allocates the buffer itself; its bytes are copied into the string
    // and the buffer is freed with OPENSSL_free.
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate, &der);
    Check(length > 0, "i2d_X509");
    std::string bytes(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    // Exit status 2 for a wrong invocation, 1 for any failure while building the file.
    if (argc != 3) {
        std::fprintf(stderr, "usage: cps_token <card image> <output file>\n");
        return 2;
    }
    try {
        const sim::CardImage image = sim::LoadCardImage(argv[1]);
        if (image.Family() != "cps") throw std::runtime_error(std::string(argv[1]) + " is not a CPS");
        // The holder's first first name and name (file 0004), the card's serial (file 0003).
        const sim::Bytes names = FileData(image, "0004");
        std::string firstName = Field(names, 0x83);
        // Keeps only what precedes the first 0xFF byte of the field; with no such byte, find gives
        // npos and the whole value stays.
        firstName = firstName.substr(0, firstName.find('\xFF'));
        std::string holder = firstName + " " + Field(names, 0x81);
        // Both fields empty leave just the joining space, and the common name then falls back to
        // "CPS".
        if (holder == " ") holder = "CPS";
        // The serial field's raw bytes become uppercase hexadecimal for the serialNumber
        // attribute; "0" is used when the field is absent.
        std::string serial = Hex(Field(FileData(image, "0003"), 0x81));
        if (serial.empty()) serial = "0";

        const Key key = NewKey();
        // Both certificates share the key, the holder and the serial, and differ only in serial
        // number (1 and 2) and key usage.
        const Certificate authentication = Issue(key.get(), holder, serial, 1, "critical,digitalSignature");
        const Certificate signature = Issue(key.get(), holder, serial, 2, "critical,nonRepudiation");

        // Opening is not checked here; a stream that failed to open makes the flush below fail.
        std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
        // Each certificate line is "label|hex DER", the form the configuration's certificate key
        // parses; pin_tries is written as 3 when the image gives none.
        out << "# The test PKCS#11 module's token for " << argv[1] << ", written by the build:\n"
            << "# the card's PIN and tries, and its holder's certificates (DER, hexadecimal).\n"
            << "pin = " << image.top.Get("pin") << "\n"
            << "pin_tries = " << image.top.GetOr("pin_tries", "3") << "\n"
            << "certificate = Certificat d'Authentification CPS|" << Hex(Der(authentication.get())) << "\n"
            << "certificate = Certificat de Signature CPS|" << Hex(Der(signature.get())) << "\n";
        if (!out.flush()) throw std::runtime_error(std::string("cannot write ") + argv[2]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "cps_token: %s\n", error.what());
        // Removes any partly written output, so a failed run leaves no output file behind.
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}
