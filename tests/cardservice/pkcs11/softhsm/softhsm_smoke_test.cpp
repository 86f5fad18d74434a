// The PKCS#11 layer against SoftHSM2, a module we did not write: loaded through the
// setting, its versions, its slot found by the name its description gives, a read-only
// session, the user's PIN, and a certificate found by class and label.
//
// Each test makes its own token (softhsm2-util in a temporary SOFTHSM2_CONF) and
// creates the certificate object itself; the layer finalises and unloads the module
// before the test's process exits.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "cardservice/nolt/context/nolt_handles.h"
#include "cardservice/pkcs11/crypto.h"
#include "cardservice/pkcs11/crypto_etat.h"
#include "tests/cardservice/support/nolt_trace_capture.h"
#include "tests/support/temp_dir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr const char* kPin = "1234";

// A self-signed certificate and its subject, DER-encoded.
struct Certificate {
    Bytes der;
    Bytes subject;
};

Certificate MakeCertificate(const char* commonName)
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    if (!key || !cert) throw std::runtime_error("OpenSSL: no key or certificate");
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    X509_set_pubkey(cert.get(), key.get());
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0) throw std::runtime_error("OpenSSL: X509_sign failed");

    Certificate out;
    unsigned char* der = nullptr;
    int length = i2d_X509(cert.get(), &der);
    if (length <= 0) throw std::runtime_error("OpenSSL: i2d_X509 failed");
    out.der.assign(der, der + length);
    OPENSSL_free(der);
    der = nullptr;
    length = i2d_X509_NAME(name, &der);
    if (length <= 0) throw std::runtime_error("OpenSSL: i2d_X509_NAME failed");
    out.subject.assign(der, der + length);
    OPENSSL_free(der);
    return out;
}

// Runs a command and gives its output (stdout and stderr).
std::string RunCommand(const std::string& command)
{
    std::string output;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    ::pclose(pipe);
    return output;
}

class SoftHsmTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CRYPTO_FermerSessions();
        CRYPTO_LibererSlots();
        std::filesystem::create_directory(dir_.path() + "/tokens");
        // A token of its own, in a temporary folder, for this test only.
        const std::string output =
            RunCommand(std::string("'") + SOFTHSM_UTIL +
                       "' --init-token --free --label 'CPS test' --so-pin 87654321 --pin " + kPin);
        std::smatch slot;
        ASSERT_TRUE(std::regex_search(output, slot, std::regex("reassigned to slot ([0-9]+)"))) << output;
        slot_ = std::stoul(slot[1]);
    }

    void TearDown() override
    {
        // Finalised and unloaded here, before the process ends.
        CRYPTO_FermerSessions();
        CRYPTO_LibererSlots();
        EXPECT_FALSE(CRYPTO_ModuleCharge());
        EXPECT_EQ(NoltNombreHandles(), 0);
    }

    // SoftHSM2 describes a slot as "SoftHSM slot ID 0x<id>", blank-padded to 64: the
    // layer's resource name for that slot (no "PSS Reader on " prefix to strip).
    std::string ResourceName() const
    {
        char name[64];
        std::snprintf(name, sizeof name, "SoftHSM slot ID 0x%lx", slot_);
        return name;
    }

    // Creates a public certificate object on the token through the loaded module
    // (a read-write session of the test's own; the layer opens read-only ones).
    void CreateCertificate(const std::string& label, const Certificate& cert)
    {
        CK_FUNCTION_LIST_PTR f = Crypto().fonctions;
        ASSERT_NE(f, nullptr);
        CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
        ASSERT_EQ(f->C_OpenSession(slot_, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session), CKR_OK);
        CK_OBJECT_CLASS objectClass = CKO_CERTIFICATE;
        CK_CERTIFICATE_TYPE type = CKC_X_509;
        CK_BBOOL yes = CK_TRUE;
        CK_BBOOL no = CK_FALSE;
        std::string labelText = label;
        Bytes der = cert.der;
        Bytes subject = cert.subject;
        CK_ATTRIBUTE attributes[] = {
            {CKA_CLASS, &objectClass, sizeof objectClass},
            {CKA_CERTIFICATE_TYPE, &type, sizeof type},
            {CKA_TOKEN, &yes, sizeof yes},
            {CKA_PRIVATE, &no, sizeof no},
            {CKA_LABEL, labelText.data(), labelText.size()},
            {CKA_SUBJECT, subject.data(), subject.size()},
            {CKA_VALUE, der.data(), der.size()},
        };
        CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
        EXPECT_EQ(f->C_CreateObject(session, attributes, std::size(attributes), &object), CKR_OK);
        EXPECT_EQ(f->C_CloseSession(session), CKR_OK);
    }

    testsupport::TempDir dir_;
    testsupport::ScopedEnv conf_{"SOFTHSM2_CONF", dir_.Write("softhsm2.conf", "directories.tokendir = " + dir_.path() +
                                                                                  "/tokens\n"
                                                                                  "objectstore.backend = file\n"
                                                                                  "log.level = ERROR\n")};
    testsupport::ScopedEnv settings_{
        "CORDALIS_SETTINGS", dir_.Write("settings.ini", std::string("[torvex]\nLibraryDir=\n[nolt]\npkcs11_module=") +
                                                            SOFTHSM_MODULE + "\n")};
    cstest::NoltTraceCapture traces_;
    CK_SLOT_ID slot_ = 0;
};

TEST_F(SoftHsmTest, LogsInAndReadsTheCertificateFoundByClassAndLabel)
{
    ASSERT_EQ(CRYPTO_initLib(), 0);
    EXPECT_TRUE(CRYPTO_ModuleCharge());

    char interfaceVersion[16] = {};
    char libraryVersion[16] = {};
    ASSERT_EQ(CRYPTO_LireConfig(interfaceVersion, sizeof interfaceVersion, libraryVersion, sizeof libraryVersion), 0);
    EXPECT_STREQ(interfaceVersion, "2.40");
    EXPECT_TRUE(std::regex_match(libraryVersion, std::regex("2\\.[0-9]+"))) << libraryVersion;

    const Certificate signature = MakeCertificate("Signature");
    const Certificate other = MakeCertificate("Other");
    CreateCertificate("Certificat de Signature CPS", signature);
    CreateCertificate("Un autre certificat", other);

    // The slot is found by the trimmed description of SoftHSM's own slot.
    const std::string name = ResourceName();
    CK_SLOT_ID found = 0;
    ASSERT_EQ(CRYPTO_RechercheSlot(name.c_str(), &found), 0);
    EXPECT_EQ(found, slot_);
    EXPECT_TRUE(cstest::Contains(traces_.Messages("NOLT"), "Memorisation du slot " + std::to_string(slot_) +
                                                               " avec comme nom de ressource " + name));

    SessionCrypto* session = nullptr;
    ASSERT_EQ(CRYPTO_ouvrirSession(name.c_str(), 1, &session), 0);
    ASSERT_NE(session, nullptr);
    SessionCrypto* known = nullptr;
    EXPECT_EQ(CRYPTO_ChercheSession(name.c_str(), &known), 0);
    EXPECT_EQ(known, session);
    std::uint8_t usable = 0;
    EXPECT_EQ(CRYPTO_TestSession(session, &usable), 0);
    EXPECT_EQ(usable, 1);

    EXPECT_EQ(CRYPTO_Login(session, "0000"), NOLT_ERR_CPS_PRESENTATIONS) << "a wrong PIN";
    EXPECT_EQ(session->connecte, 0);
    ASSERT_EQ(CRYPTO_Login(session, kPin), 0);
    EXPECT_EQ(session->connecte, 1);
    // Logged in already: no PIN, no keypad, the module's session state says so.
    EXPECT_EQ(CRYPTO_Login(session, nullptr), 0);
    EXPECT_TRUE(cstest::Contains(traces_.Messages("NOLT"), "Code porteur deja present\xE9 \xE0 la crypto"));

    std::uint16_t length = 0;
    std::uint8_t* value = nullptr;
    int handle = 0;
    ASSERT_EQ(CRYPTO_LireCertificat(session, kCertificatSignature, &length, &value, &handle), 0);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(Bytes(value, value + length), signature.der);
    EXPECT_NE(handle, 0);
    EXPECT_EQ(libererHandle(handle), 0);

    // No authentication certificate on this token: a failed read, nothing handed out.
    EXPECT_EQ(CRYPTO_LireCertificat(session, kCertificatAuthentification, &length, &value, &handle),
              NOLT_ERR_CPS_INVALIDE);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(handle, 0);
    // Every search was finished: the next one starts cleanly.
    ASSERT_EQ(CRYPTO_LireCertificat(session, kCertificatSignature, &length, &value, &handle), 0);
    EXPECT_EQ(libererHandle(handle), 0);

    EXPECT_EQ(CRYPTO_FermerSession(session), 0);
    EXPECT_EQ(CRYPTO_NombreSessions(), 0u);
}

TEST_F(SoftHsmTest, ANameNoSlotDescribesIsNotFound)
{
    ASSERT_EQ(CRYPTO_initLib(), 0);
    SessionCrypto* session = nullptr;
    EXPECT_EQ(CRYPTO_ouvrirSession("Lecteur absent", 1, &session), NOLT_ERR_RESSOURCE_CPS);
    EXPECT_EQ(session, nullptr);
    EXPECT_GE(CRYPTO_NombreSlots(), 2u) << "the initialised token and SoftHSM's next free slot";
}

} // namespace
