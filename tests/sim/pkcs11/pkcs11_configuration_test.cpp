// The test PKCS#11 module set up by its configuration file: the build's token of a
// simulated CPS, slots whose token follows a simulated reader's control folder, and
// files that do not parse refused whole.
#include "tests/sim/pkcs11/pkcs11_configuration.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "tests/sim/pkcs11/pkcs11_fake.h"
#include "tests/support/temp_dir.h"

namespace {

namespace p11 = sim::pkcs11;
using testsupport::ReadFile;
using testsupport::ScopedEnv;
using testsupport::TempDir;

// The module loaded as a process that does not link the control calls loads it.
class LoadedModule {
public:
    // Loaded as its own shared object with RTLD_LOCAL, the way a process that only dlopens the
    // module loads it; a failed load leaves handle_ null, and GetFunctionList then returns
    // CKR_GENERAL_ERROR.
    LoadedModule() : handle_(dlopen(PKCS11_DOUBLE_MODULE, RTLD_NOW | RTLD_LOCAL)) {}
    ~LoadedModule()
    {
        if (handle_) dlclose(handle_);
    }
    // Not copyable, so each handle is closed exactly once.
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    CK_RV GetFunctionList(CK_FUNCTION_LIST_PTR* list) const
    {
        if (!handle_) return CKR_GENERAL_ERROR;
        // Looks the entry point up on each call; a library without it gives CKR_GENERAL_ERROR.
        auto entry = reinterpret_cast<CK_C_GetFunctionList>(dlsym(handle_, "C_GetFunctionList"));
        return entry ? entry(list) : CKR_GENERAL_ERROR;
    }

private:
    void* handle_;
};

// True while the module is loaded in this process (RTLD_NOLOAD looks without loading).
bool ModuleLoaded()
{
    // When the module is loaded, this dlopen takes a reference to it, so the handle is closed at
    // once to leave the count as it was.
    void* handle = dlopen(PKCS11_DOUBLE_MODULE, RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

std::string Description(CK_FUNCTION_LIST_PTR f, CK_SLOT_ID slot)
{
    CK_SLOT_INFO info{};
    if (f->C_GetSlotInfo(slot, &info) != CKR_OK) return "(none)";
    // slotDescription is a fixed-width field padded with spaces; the trailing spaces are cut, and
    // an all-space field gives "" because npos + 1 is 0.
    std::string text(reinterpret_cast<const char*>(info.slotDescription), sizeof info.slotDescription);
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

// The value of the one certificate labelled `label` on the token of `slot`.
p11::Bytes CertificateValue(CK_FUNCTION_LIST_PTR f, CK_SESSION_HANDLE session, const std::string& label)
{
    CK_OBJECT_CLASS objectClass = CKO_CERTIFICATE;
    CK_ATTRIBUTE search[] = {{CKA_CLASS, &objectClass, sizeof objectClass},
                             {CKA_LABEL, const_cast<char*>(label.data()), label.size()}};
    EXPECT_EQ(f->C_FindObjectsInit(session, search, 2), CKR_OK);
    // Asks for up to two matches, so a duplicate label shows as found == 2 and gives an empty
    // value, which fails the caller's comparison.
    CK_OBJECT_HANDLE objects[2];
    CK_ULONG found = 0;
    EXPECT_EQ(f->C_FindObjects(session, objects, 2, &found), CKR_OK);
    EXPECT_EQ(f->C_FindObjectsFinal(session), CKR_OK);
    if (found != 1) return {};
    // The first call, with a null buffer, gets the length; the second fills a buffer of that size.
    CK_ATTRIBUTE value{CKA_VALUE, nullptr, 0};
    EXPECT_EQ(f->C_GetAttributeValue(session, objects[0], &value, 1), CKR_OK);
    p11::Bytes bytes(value.ulValueLen);
    value.pValue = bytes.data();
    EXPECT_EQ(f->C_GetAttributeValue(session, objects[0], &value, 1), CKR_OK);
    return bytes;
}

std::string Subject(const p11::Bytes& der)
{
    const unsigned char* p = der.data();
    X509* certificate = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    if (!certificate) return "(not a certificate)";
    char text[256];
    // Writes the subject in "/C=.../CN=..." form, cut to fit 256 bytes.
    X509_NAME_oneline(X509_get_subject_name(certificate), text, sizeof text);
    X509_free(certificate);
    return text;
}

class Pkcs11Configuration : public ::testing::Test {
protected:
    // Resetting before and after keeps slots, objects and PIN tries from passing from one test
    // into the next.
    void SetUp() override { p11::Reset(); }
    void TearDown() override { p11::Reset(); }
    TempDir dir_;
};

// The build's token of cps-r.card, with one slot: the holder's two certificates and the card's PIN.
TEST_F(Pkcs11Configuration, TheBuildsTokenOfTheSimulatedCpsGivesItsCertificatesAndPin)
{
    // The build's token file of the simulated CPS, followed by one slot line with no folder, so
    // that slot always holds a CPS.
    const std::string file =
        dir_.Write("module.conf", ReadFile(CPS_TOKEN_R) + "slot = 3|PSS Reader on Cordalis Sim 1 00 00\n");
    // The variable must be set before the module's first C_GetFunctionList, which is when it reads
    // its file.
    const ScopedEnv variable(p11::kConfigurationVariable, file);
    const LoadedModule module;
    CK_FUNCTION_LIST_PTR f = nullptr;
    ASSERT_EQ(module.GetFunctionList(&f), CKR_OK);
    ASSERT_EQ(f->C_Initialize(nullptr), CKR_OK);
    CK_SLOT_ID slots[4];
    CK_ULONG count = 4;
    ASSERT_EQ(f->C_GetSlotList(CK_TRUE, slots, &count), CKR_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(slots[0], 3u);
    EXPECT_EQ(Description(f, 3), "PSS Reader on Cordalis Sim 1 00 00");

    CK_SESSION_HANDLE session = 0;
    ASSERT_EQ(f->C_OpenSession(3, CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_OK);
    // Both certificates were issued for the same holder and card serial, so both must show the
    // same subject.
    for (const char* label : {"Certificat d'Authentification CPS", "Certificat de Signature CPS"})
        EXPECT_EQ(Subject(CertificateValue(f, session, label)),
                  "/C=FR/O=Cordalis simulated cards/CN=JEAN MARTIN/serialNumber=0100234567")
            << label;
    std::string wrong = "4321", right = "1234";
    // The wrong PIN costs one try, taking the count from 3 to 2, and the right PIN then logs in.
    EXPECT_EQ(f->C_Login(session, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(wrong.data()), 4), CKR_PIN_INCORRECT);
    EXPECT_EQ(p11::TriesLeft(), 2);
    EXPECT_EQ(f->C_Login(session, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(right.data()), 4), CKR_OK);
    EXPECT_EQ(f->C_CloseSession(session), CKR_OK);
    EXPECT_EQ(f->C_Finalize(nullptr), CKR_OK);
    EXPECT_TRUE(p11::Problems().empty());
}

// A slot given a reader's control folder holds what the reader holds: nothing, a CPS, another card.
TEST_F(Pkcs11Configuration, ASlotsTokenFollowsTheSimulatedReadersCard)
{
    const std::string reader = dir_.path() + "/readers/1";
    std::filesystem::create_directories(reader);
    std::string reason;
    // Loaded directly in this process, without dlopen or the environment variable.
    ASSERT_TRUE(p11::LoadConfiguration("slot = 1|PSS Reader on Cordalis Sim 1 00 00|" + reader + "\n", reason))
        << reason;
    CK_FUNCTION_LIST_PTR f = p11::FunctionList();
    ASSERT_EQ(f->C_Initialize(nullptr), CKR_OK);
    struct Case {
        const char* card; // nullptr: no card file
        CK_ULONG present;
        CK_RV open;
    };
    const Case cases[] = {
        {nullptr, 0, CKR_TOKEN_NOT_PRESENT},
        {"# a CPS\nfamily = cps   # comment\natr = 3B\n", 1, CKR_OK},
        {"family = orvane2\n", 1, CKR_TOKEN_NOT_RECOGNIZED},
    };
    for (const Case& c : cases) {
        // The file is removed first so one case's card does not stay for the next; the nullptr
        // case then has no file.
        std::filesystem::remove(reader + "/card");
        if (c.card) dir_.Write("readers/1/card", c.card);
        CK_SLOT_ID slots[2];
        CK_ULONG count = 2;
        // With CK_TRUE only slots with a token are listed, so count is 0 with no card and 1 with
        // any card.
        ASSERT_EQ(f->C_GetSlotList(CK_TRUE, slots, &count), CKR_OK);
        EXPECT_EQ(count, c.present) << (c.card ? c.card : "no card");
        CK_SESSION_HANDLE session = 0;
        // Opening a session tells the cases apart: no token, a CPS, or a card the module does not
        // recognise.
        const CK_RV rv = f->C_OpenSession(1, CKF_SERIAL_SESSION, nullptr, nullptr, &session);
        EXPECT_EQ(rv, c.open) << (c.card ? c.card : "no card");
        if (rv == CKR_OK) f->C_CloseSession(session);
    }
    f->C_Finalize(nullptr);
}

// A file with a line that does not parse is refused whole, naming the line; no slot is left.
TEST_F(Pkcs11Configuration, AFileWithABadLineIsRefusedWhole)
{
    const std::string good = "slot = 1|PSS Reader on A\n";
    struct Case {
        std::string line;
        std::string reason;
    };
    const Case cases[] = {
        {"no equals sign", "line 2: no \"=\""},
        {"colour = blue", "line 2: unknown key \"colour\""},
        {"pin = 123", "line 2: a PIN has 4 to 8 characters"},
        {"pin = 123456789", "line 2: a PIN has 4 to 8 characters"},
        {"pin_tries = 0", "line 2: pin_tries is a number from 1 to 15"},
        {"pin_tries = -1", "line 2: pin_tries is a number from 1 to 15"},
        {"certificate = label only", "line 2: certificate = <label>|<hexadecimal DER>"},
        {"certificate = |30 82", "line 2: certificate = <label>|<hexadecimal DER>"},
        {"certificate = a|30 8", "line 2: the certificate is not 1 to 8000 hexadecimal bytes"},
        {"certificate = a|3G", "line 2: the certificate is not 1 to 8000 hexadecimal bytes"},
        {"certificate = a|" + std::string(2 * 8001, 'A'), "line 2: the certificate is not 1 to 8000 hexadecimal bytes"},
        {"slot = x|A", "line 2: a slot id is a number from 0 to 65535"},
        {"slot = 99999999999999999999|A", "line 2: a slot id is a number from 0 to 65535"},
        {"slot = 2|", "line 2: a slot description has 1 to 64 characters"},
        {"slot = 2|" + std::string(65, 'D'), "line 2: a slot description has 1 to 64 characters"},
        {"slot = 2|A|/f|extra", "line 2: slot = <id>|<description>|<reader folder>"},
        {"slot = 1|B", "line 2: slot 1 given twice"},
    };
    for (const Case& c : cases) {
        std::string reason;
        EXPECT_FALSE(p11::LoadConfiguration(good + c.line + "\n", reason)) << c.line.substr(0, 40);
        EXPECT_EQ(reason, c.reason) << c.line.substr(0, 40);
        CK_FUNCTION_LIST_PTR f = p11::FunctionList();
        ASSERT_EQ(f->C_Initialize(nullptr), CKR_OK);
        // Starts at 9, so an answer of 0 shows the count was written.
        CK_ULONG count = 9;
        EXPECT_EQ(f->C_GetSlotList(CK_FALSE, nullptr, &count), CKR_OK);
        EXPECT_EQ(count, 0u) << c.line.substr(0, 40);
        f->C_Finalize(nullptr);
    }
    std::string slots;
    // Seventeen valid slot lines; the seventeenth is refused by the limit of 16 slots.
    for (int i = 0; i < 17; ++i) slots += "slot = " + std::to_string(i) + "|R" + std::to_string(i) + "\n";
    std::string reason;
    EXPECT_FALSE(p11::LoadConfiguration(slots, reason));
    EXPECT_EQ(reason, "line 17: more than 16 slots");
}

// A configuration the module cannot use leaves it unusable rather than quietly empty.
// Each case loads the module afresh (it reads its file once per load), so that none
// answers from the state of the one before: a usable file after them is served again.
TEST_F(Pkcs11Configuration, TheModuleRefusesToServeWithAFileItCannotUse)
{
    // A file that does not parse and one that does not exist both make C_GetFunctionList fail; a
    // valid file loaded after them is served.
    const struct {
        std::string file;
        CK_RV rv;
    } cases[] = {
        {dir_.Write("bad.conf", "pin = 1\n"), CKR_GENERAL_ERROR},
        {dir_.File("missing.conf"), CKR_GENERAL_ERROR},
        {dir_.Write("good.conf", "slot = 1|PSS Reader on A\n"), CKR_OK},
    };
    for (const auto& c : cases) {
        // The module reads its file once per load, so each case needs it fully unloaded first, or
        // it would answer from the state of the case before.
        ASSERT_FALSE(ModuleLoaded()) << "the module is still loaded before " << c.file;
        {
            // The variable and the module are scoped to this block, so both end, and the module is
            // closed, before the check below.
            const ScopedEnv variable(p11::kConfigurationVariable, c.file);
            const LoadedModule module;
            CK_FUNCTION_LIST_PTR f = nullptr;
            EXPECT_EQ(module.GetFunctionList(&f), c.rv) << c.file;
        }
        EXPECT_FALSE(ModuleLoaded()) << "the module stayed loaded after " << c.file;
    }
}

} // namespace
